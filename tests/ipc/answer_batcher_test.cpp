#include "wendro/ipc/answer_batcher.h"

#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <string>
#include <vector>

#include "wendro/core/handle.h"

namespace wendro::ipc {
namespace {

// Records what the batcher sends and how often it asks for the end of a turn.
struct Recorder {
  std::vector<std::string> sent;
  int scheduled = 0;
  AnswerBatcher batcher{[this](std::string s) { sent.push_back(std::move(s)); },
                        [this] { ++scheduled; }};
};

TEST(AnswerBatcherTest, FirstAnswerOfATurnGoesAtOnceTheRestTogetherAtItsEnd) {
  Recorder r;
  r.batcher.answer("a()");
  EXPECT_EQ(r.sent, (std::vector<std::string>{"a()"}));
  EXPECT_EQ(r.scheduled, 1);
  r.batcher.answer("b()");
  r.batcher.answer("c()");
  EXPECT_EQ(r.sent.size(), 1u);
  r.batcher.end_turn();
  ASSERT_EQ(r.sent.size(), 2u);
  EXPECT_EQ(r.sent[1], AnswerBatcher::join({"b()", "c()"}));
  // The next turn starts anew: its first answer goes at once.
  r.batcher.answer("d()");
  EXPECT_EQ(r.sent.back(), "d()");
  EXPECT_EQ(r.scheduled, 2);
}

TEST(AnswerBatcherTest, SequentialAnswersNeverWait) {
  Recorder r;
  for (const char* s : {"a()", "b()", "c()"}) {
    r.batcher.answer(s);
    EXPECT_EQ(r.sent.back(), s);
    r.batcher.end_turn();
  }
  EXPECT_EQ(r.sent.size(), 3u);
}

TEST(AnswerBatcherTest, FlushSendsWhatWaitsSoOtherScriptsCannotOvertakeIt) {
  Recorder r;
  r.batcher.flush();  // nothing waits: nothing sent
  EXPECT_TRUE(r.sent.empty());
  r.batcher.answer("a()");
  r.batcher.answer("b()");
  r.batcher.flush();
  EXPECT_EQ(r.sent, (std::vector<std::string>{"a()", "b()"}));  // a lone waiting answer as is
  r.batcher.end_turn();
  EXPECT_EQ(r.sent.size(), 2u);
}

// Runs `script` in a fresh JavaScript context and answers the value of `probe`.
std::string run_then_read(const std::string& script, const char* probe) {
  auto context = GObjectPtr<JSCContext>::adopt(jsc_context_new());
  auto ignored = GObjectPtr<JSCValue>::adopt(
      jsc_context_evaluate(context.get(), script.data(), static_cast<gssize>(script.size())));
  auto value = GObjectPtr<JSCValue>::adopt(jsc_context_evaluate(context.get(), probe, -1));
  GCharPtr text(jsc_value_to_string(value.get()));
  return text.get();
}

TEST(AnswerBatcherTest, JoinedAnswersRunInOrderAndAThrowStopsOnlyItsOwn) {
  const std::string setup = "var seen = [];";
  const std::string joined = AnswerBatcher::join({
      "seen.push(1)",
      "throw new Error('a page handler failed')",
      "seen.push(JSON.parse('[2]')[0])",
      "undefinedFunction()",
      "seen.push(3) // a trailing comment does not swallow the rest",
  });
  EXPECT_EQ(run_then_read(setup + joined, "seen.join(',')"), "1,2,3");
}

}  // namespace
}  // namespace wendro::ipc
