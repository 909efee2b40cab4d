#include "wendro/ipc/answer_batcher.h"

#include <string_view>

namespace wendro::ipc {

void AnswerBatcher::answer(std::string script) {
  if (in_turn_) {
    waiting_.push_back(std::move(script));
    return;
  }
  in_turn_ = true;
  schedule_();
  send_(std::move(script));
}

void AnswerBatcher::flush() {
  if (waiting_.empty()) return;
  std::string script = waiting_.size() == 1 ? std::move(waiting_.front()) : join(waiting_);
  waiting_.clear();
  send_(std::move(script));
}

void AnswerBatcher::end_turn() {
  in_turn_ = false;
  flush();
}

std::string AnswerBatcher::join(const std::vector<std::string>& scripts) {
  static constexpr std::string_view kOpen = "try{";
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
