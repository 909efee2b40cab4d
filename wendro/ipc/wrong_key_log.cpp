/*
 * Writes a line for a dropped call or only counts it, depending on the lines written so far and
 * the time since the last.
 */
#include "wendro/ipc/wrong_key_log.h"

#include <nlohmann/json.hpp>

#include "wendro/ipc/ipc_limits.h"

namespace wendro::ipc {

namespace {

std::string json_string(std::string_view text) {
  // The replace handler keeps dump from throwing on invalid UTF-8.
  return nlohmann::json(std::string(text))
      .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

WrongKeyLog::WrongKeyLog(std::ostream& err, Clock clock) : err_(err), clock_(std::move(clock)) {}

void WrongKeyLog::dropped(std::string_view command, std::string_view received_key) {
  const auto now = clock_();
  // written_ is never reset: the burst is granted once, and afterwards only the interval admits a
  // line.
  if (written_ >= kWrongKeyLogBurst && now - last_line_ < kWrongKeyLogInterval) {
    ++unwritten_;
    return;
  }
  ++written_;
  last_line_ = now;
  err_ << "wendro: dropped a page call to " << json_string(command)
       << " that carried a wrong page key: " << json_string(received_key);
  if (unwritten_ > 0) {
    err_ << " (and " << unwritten_ << " more since the last line)";
    unwritten_ = 0;
  }
  err_ << std::endl;
}

}  // namespace wendro::ipc
