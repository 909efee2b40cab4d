/*
 * Sends an answer straight through or parks it in `waiting_`, which is emptied when it is full,
 * when the owner calls `end_turn()`, or by an explicit `flush()`.
 */
#include "wendro/ipc/answer_batcher.h"

#include <limits>
#include <string_view>

namespace wendro::ipc {

AnswerBatcher::AnswerBatcher(Send send, Schedule schedule, Clock clock)
    : send_(std::move(send)),
      schedule_(std::move(schedule)),
      clock_(std::move(clock)),
      last_sent_(std::numeric_limits<std::int64_t>::min() / 2) {}

void AnswerBatcher::answer(std::string script) {
  const std::int64_t now = clock_();
  // While others wait, a new answer must queue even after the gap has passed, or it would overtake
  // them.
  if (waiting_.empty() && now - last_sent_ >= kBurstGap) {
    last_sent_ = now;
    send_(std::move(script));
    return;
  }
  waiting_.push_back(std::move(script));
  if (waiting_.size() >= kMaxWaiting) {
    // `scheduled_` stays set here: the `end_turn()` already asked for is still to come and serves
    // whatever has gathered by then.
    flush();
    return;
  }
  if (!scheduled_) {
    scheduled_ = true;
    schedule_();
  }
}

void AnswerBatcher::flush() {
  if (waiting_.empty()) return;
  std::string script = waiting_.size() == 1 ? std::move(waiting_.front()) : join(waiting_);
  waiting_.clear();
  last_sent_ = clock_();
  send_(std::move(script));
}

void AnswerBatcher::end_turn() {
  scheduled_ = false;
  flush();
}

std::string AnswerBatcher::join(const std::vector<std::string>& scripts) {
  static constexpr std::string_view kOpen = "try{";
  // The leading newline ends a `//` comment on a script's last line, which would otherwise swallow
  // the closing brace.
  static constexpr std::string_view kClose = "\n}catch(e){}\n";
  std::size_t size = 0;
  for (const auto& s : scripts) size += kOpen.size() + s.size() + kClose.size();
  std::string out;
  out.reserve(size);
  for (const auto& s : scripts) {
    out += kOpen;
    out += s;
    out += kClose;
  }
  return out;
}

}  // namespace wendro::ipc

namespace wendro::ipc {

void AnswerBatcher::discard() {
  waiting_.clear();
}

}  // namespace wendro::ipc
