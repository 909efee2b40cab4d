// Answers to script-message calls on their way into one page. An answer goes at once and
// as it is, unless it comes less than `kBurstGap` after the last one sent: then it waits,
// and the answers that gather meanwhile go together as one script once the main loop has
// run out of other work. A page that makes one call after the other never waits (its
// calls are a round trip apart); a page that has 1,000 calls out gets a few scripts
// instead of 1,000. The timing only decides how answers are grouped: every answer goes,
// in the order given. At most `kMaxWaiting` answers wait: a page that floods the bridge
// without a pause (so the loop never runs out of work) still gets its answers in scripts
// of that many.
//
// In a script of several answers each one is its own `try` statement, so a callback that
// throws stops nothing but itself, as it would in a script of its own. Only answers are
// gathered (they settle the page's promises); any other script for the page (channel
// messages, events) is preceded by `flush()`, so it never overtakes an answer.
//
// Main thread only. `schedule` asks the owner to call `end_turn()` once the loop has
// nothing else to do; it is called at most once until then.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace wendro::ipc {

class AnswerBatcher {
 public:
  using Send = std::function<void(std::string script)>;
  using Schedule = std::function<void()>;
  using Clock = std::function<std::int64_t()>;  // microseconds, monotonic
  static constexpr std::int64_t kBurstGap = 100;
  static constexpr std::size_t kMaxWaiting = 1024;

  AnswerBatcher(Send send, Schedule schedule, Clock clock);

  void answer(std::string script);
  void flush();
  void end_turn();
  // Drops the answers waiting (their page has gone).
  void discard();

  // The script of several answers, as `flush()` sends it.
  static std::string join(const std::vector<std::string>& scripts);

 private:
  Send send_;
  Schedule schedule_;
  Clock clock_;
  std::vector<std::string> waiting_;
  std::int64_t last_sent_;
  bool scheduled_ = false;
};

}  // namespace wendro::ipc
