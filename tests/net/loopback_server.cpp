/*
 * Runs a small HTTP server: one thread accepts connections and starts another thread for each,
 * which reads a request, stores it, lets the handler write the answer and closes the socket. The
 * stored requests and the list of connection threads are shared between threads and guarded by one
 * mutex. The destructor stops accepting first and then waits for the connection threads, so the
 * handler and what it refers to must stay valid until then.
 */
#include "tests/net/loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace wendro::test {
namespace {

std::string lower(std::string s) {
  // Changes ASCII letters alone, whatever the locale: 'A' is 65 and 65 + 32 is 97, 'a'.
  for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return s;
}

}  // namespace

std::string ReceivedRequest::header(const std::string& name) const {
  for (const auto& [n, v] : headers)
    if (lower(n) == lower(name)) return v;
  return {};
}

// Tells an absent header from one with an empty value, for which header() returns "" alike.
bool ReceivedRequest::has_header(const std::string& name) const {
  for (const auto& [n, v] : headers)
    if (lower(n) == lower(name)) return true;
  return false;
}

bool ServerConnection::write(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // send() may take just part of the bytes, so the loop goes on from done. MSG_NOSIGNAL makes a
    // closed connection an error return; without it SIGPIPE would end the test process.
    ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

LoopbackServer::LoopbackServer(Handler handler) : handler_(std::move(handler)) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose a free one; getsockname() below reads back which it was.
  addr.sin_port = 0;
  ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::listen(listen_fd_, 16);
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // Started last, since the thread uses the listening socket and clients need the port to be
  // known.
  acceptor_ = std::thread([this] { accept_loop(); });
}

LoopbackServer::~LoopbackServer() {
  stopping_ = true;
  // Joined before the socket is closed, because the thread polls it. After this no new connection
  // threads can be added.
  acceptor_.join();
  ::close(listen_fd_);
  std::vector<std::thread> connections;
  {
    // The lock covers the swap but not the joins: serve() takes the same mutex to store its
    // request, so joining with it held could deadlock.
    std::lock_guard lock(mutex_);
    connections.swap(connections_);
  }
  for (auto& t : connections) t.join();
}

std::string LoopbackServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<ReceivedRequest> LoopbackServer::requests() const {
  // Returns a copy made under the lock, so the caller can look through it while connections are
  // still being served.
  std::lock_guard lock(mutex_);
  return requests_;
}

std::string LoopbackServer::answer(int status, const std::string& reason,
                                   const std::vector<std::pair<std::string, std::string>>& headers,
                                   const std::string& body) {
  std::string out =
      "HTTP/1.1 " + std::to_string(status) + (reason.empty() ? "" : " " + reason) + "\r\n";
  for (const auto& [n, v] : headers) out += n + ": " + v + "\r\n";
  out += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
  return out + body;
}

void LoopbackServer::accept_loop() {
  while (!stopping_) {
    // The wait is limited to 50 ms so that stopping_ is looked at again even when no client
    // connects.
    pollfd p{listen_fd_, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(mutex_);
    connections_.emplace_back([this, fd] { serve(fd); });
  }
}

void LoopbackServer::serve(int fd) {
  std::string data;
  char buffer[65536];
  std::size_t head_end;
  // Reads until the blank line that ends the head. A read may also bring the start of the body,
  // which stays in data. A client that leaves before this point is neither recorded nor passed to
  // the handler.
  while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) {
      ::close(fd);
      return;
    }
    data.append(buffer, static_cast<std::size_t>(n));
  }
  ReceivedRequest request;
  std::string head = data.substr(0, head_end);
  std::size_t line_end = head.find("\r\n");
  std::string first = head.substr(0, line_end);
  // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so the target starts at 4 and has 6 - 3 - 1 =
  // 2 characters.
  auto sp1 = first.find(' ');
  auto sp2 = first.find(' ', sp1 + 1);
  request.method = first.substr(0, sp1);
  request.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
  // A head with no header lines has no line break, so pos starts at the end and the loop is
  // skipped.
  std::size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
  while (pos < head.size()) {
    std::size_t end = head.find("\r\n", pos);
    // The last header has no line break of its own because the head was cut before it; pos then
    // moves past the end and the loop finishes.
    if (end == std::string::npos) end = head.size();
    std::string line = head.substr(pos, end - pos);
    auto colon = line.find(':');
    if (colon != std::string::npos) {
      std::string value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      request.headers.emplace_back(line.substr(0, colon), value);
    }
    pos = end + 2;
  }
  std::size_t length = 0;
  if (request.has_header("content-length")) length = std::stoul(request.header("content-length"));
  // Skips the four bytes of the blank-line marker and keeps what has already arrived of the body;
  // the loop fetches the rest up to the announced length.
  request.body = data.substr(head_end + 4);
  while (request.body.size() < length) {
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    // A client that stops early leaves a shorter body, and the request is still recorded and
    // answered.
    if (n <= 0) break;
    request.body.append(buffer, static_cast<std::size_t>(n));
  }
  {
    std::lock_guard lock(mutex_);
    // Stored before the handler runs, so a test that has received the answer will find the request
    // in requests().
    requests_.push_back(request);
  }
  ServerConnection connection(fd);
  handler_(request, connection);
  ::shutdown(fd, SHUT_RDWR);
  ::close(fd);
}

}  // namespace wendro::test
