// The standard-error lines about page calls dropped for a wrong page key, bounded: a page
// that sends thousands of such calls gets a few lines and a count, not a line each.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <ostream>
#include <string_view>

namespace wendro::ipc {

class WrongKeyLog {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  explicit WrongKeyLog(std::ostream& err, Clock clock = std::chrono::steady_clock::now);

  // One dropped call: the first kWrongKeyLogBurst get a line each, then at most one line per
  // kWrongKeyLogInterval, which also counts the calls dropped without a line since the last.
  // The received command and key are written as JSON strings, so a line stays one line.
  void dropped(std::string_view command, std::string_view received_key);

 private:
  std::ostream& err_;
  Clock clock_;
  std::size_t written_ = 0;
  std::size_t unwritten_ = 0;
  std::chrono::steady_clock::time_point last_line_{};
};

}  // namespace wendro::ipc
