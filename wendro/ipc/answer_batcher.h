// Answers to script-message calls on their way into one page. The first answer of a turn
// of the main loop goes at once and as it is; answers produced after it, before the loop
// has run out of other work, wait and then go together as one script. A page that makes
// one call after the other never waits (each answer is the first of its turn); a page that
// has 1,000 calls out gets a few scripts instead of 1,000.
//
// In a script of several answers each one is its own `try` statement, so a callback that
// throws stops nothing but itself, as it would in a script of its own. Only answers are
// gathered (they settle the page's promises); any other script for the page (channel
// messages, events) is preceded by `flush()`, so it never overtakes an answer.
//
// Main thread only. `schedule` is called with the first answer of a turn: the owner calls
// `end_turn()` once the loop has nothing else to do.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace wendro::ipc {

class AnswerBatcher {
 public:
  using Send = std::function<void(std::string script)>;
  using Schedule = std::function<void()>;
  AnswerBatcher(Send send, Schedule schedule)
      : send_(std::move(send)), schedule_(std::move(schedule)) {}

  void answer(std::string script);
  void flush();
  void end_turn();

  // The script of several answers, as `flush()` sends it.
  static std::string join(const std::vector<std::string>& scripts);

 private:
  Send send_;
  Schedule schedule_;
  std::vector<std::string> waiting_;
  bool in_turn_ = false;
};

}  // namespace wendro::ipc
