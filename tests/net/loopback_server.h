// A plain-HTTP server on a loopback port the system picks, for tests of the HTTP client:
// each connection carries one request, answered by the test's handler.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace wendro::test {

struct ReceivedRequest {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;  // as received
  std::string body;
  // The value of the first header called `name` (ASCII case ignored), or "".
  std::string header(const std::string& name) const;
  bool has_header(const std::string& name) const;
};

// Writes to the client; false once the client has gone.
class ServerConnection {
 public:
  explicit ServerConnection(int fd) : fd_(fd) {}
  bool write(const std::string& bytes);

 private:
  int fd_;
};

class LoopbackServer {
 public:
  using Handler = std::function<void(const ReceivedRequest&, ServerConnection&)>;
  explicit LoopbackServer(Handler handler);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  int port() const { return port_; }
  std::string url(const std::string& path) const;
  std::vector<ReceivedRequest> requests() const;

  // A whole answer: status line, the headers, Content-Length and Connection: close, body.
  static std::string answer(int status, const std::string& reason,
                            const std::vector<std::pair<std::string, std::string>>& headers,
                            const std::string& body);

 private:
  void accept_loop();
  void serve(int fd);

  Handler handler_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<ReceivedRequest> requests_;
  std::vector<std::thread> connections_;
  std::thread acceptor_;
};

}  // namespace wendro::test
