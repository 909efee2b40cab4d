// A small plain-HTTP server on the loopback interface for the updater's tests: each route
// answers with a raw response text (status line, headers, body) and the connection is
// closed; every request's head is recorded.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace wendro::test {

class LoopbackServer {
 public:
  explicit LoopbackServer(int port);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  std::string url(const std::string& path) const;
  // `raw`: the whole answer. Unknown paths answer 404 without a body.
  void route(const std::string& path, std::string raw);
  // A 200 answer with content-length and the body.
  void ok(const std::string& path, const std::string& body,
          const std::string& content_type = "application/octet-stream");
  // The request heads received so far (request line and headers as sent).
  std::vector<std::string> requests() const;

 private:
  void serve();
  int port_;
  int listener_ = -1;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::map<std::string, std::string> routes_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

}  // namespace wendro::test
