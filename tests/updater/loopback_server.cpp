/*
 * Answers one connection at a time on a background thread: reads the request head, looks up its
 * path, sends the stored text and closes. The route table and the request log are shared with the
 * test's thread under one mutex.
 */
#include "tests/updater/loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace wendro::test {

LoopbackServer::LoopbackServer(int port) : port_(port) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener_, 16) != 0)
    throw std::runtime_error("cannot listen on port " + std::to_string(port));
  // Started last, because serve() accepts on the listener at once and that must already be bound
  // and listening.
  thread_ = std::thread([this] { serve(); });
}

LoopbackServer::~LoopbackServer() {
  // Set before the shutdown: the shutdown wakes the blocked accept4, and serve() leaves only if it
  // then sees the flag.
  stopping_ = true;
  ::shutdown(listener_, SHUT_RDWR);
  // Joined before the close, so the thread is done with the descriptor when it is released.
  thread_.join();
  ::close(listener_);
}

std::string LoopbackServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void LoopbackServer::route(const std::string& path, std::string raw) {
  std::lock_guard lock(mutex_);
  // A second call for the same path replaces the answer for later requests.
  routes_[path] = std::move(raw);
}

void LoopbackServer::ok(const std::string& path, const std::string& body,
                        const std::string& content_type) {
  route(path, "HTTP/1.1 200 OK\r\nContent-Type: " + content_type + "\r\nContent-Length: " +
                  std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
}

std::vector<std::string> LoopbackServer::requests() const {
  // The copy is made under the lock, so the caller can read it while the thread records more.
  std::lock_guard lock(mutex_);
  return requests_;
}

void LoopbackServer::serve() {
  while (!stopping_) {
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
      if (stopping_) return;
      continue;
    }
    std::string head;
    char buf[4096];
    // A head may arrive in pieces. Five seconds without data, a close or an error ends the loop,
    // and whatever came is still recorded.
    while (head.find("\r\n\r\n") == std::string::npos) {
      pollfd p{client, POLLIN, 0};
      if (::poll(&p, 1, 5000) <= 0) break;
      const ssize_t n = ::recv(client, buf, sizeof buf, 0);
      if (n <= 0) break;
      head.append(buf, static_cast<std::size_t>(n));
    }
    std::string answer = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(head);
      // "GET /a HTTP/1.1" has its spaces at 3 and 6, so the key is substr(4, 2), "/a"; a query
      // string would be part of it. With no space at all both searches give npos and the 404
      // stays.
      const auto first_space = head.find(' ');
      const auto second_space = head.find(' ', first_space + 1);
      if (first_space != std::string::npos && second_space != std::string::npos) {
        auto it = routes_.find(head.substr(first_space + 1, second_space - first_space - 1));
        if (it != routes_.end()) answer = it->second;
      }
    }
    std::size_t sent = 0;
    while (sent < answer.size()) {
      // send may take only part of the answer, hence the loop. MSG_NOSIGNAL turns a client that
      // has gone into an error instead of a SIGPIPE that would end the test process.
      const ssize_t n = ::send(client, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    ::shutdown(client, SHUT_WR);
    // Let the client read everything before the socket goes.
    while (::recv(client, buf, sizeof buf, 0) > 0) {
    }
    ::close(client);
  }
}

}  // namespace wendro::test
