#include "wendro/ipc/answer_batcher.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace wendro::ipc {
namespace {

// Records what the batcher sends and how often it asks for the end of a turn; the clock is
// set by the test (microseconds).
struct Recorder {
  std::vector<std::string> sent;
  int scheduled = 0;
  std::int64_t now = 1'000'000;
  AnswerBatcher batcher{[this](std::string s) { sent.push_back(std::move(s)); },
                        [this] { ++scheduled; }, [this] { return now; }};
};

TEST(AnswerBatcherTest, AnswersOneRoundTripApartGoAtOnceWithNothingScheduled) {
  Recorder r;
  for (const char* s : {"a()", "b()", "c()"}) {
    r.batcher.answer(s);
    EXPECT_EQ(r.sent.back(), s);
    r.now += AnswerBatcher::kBurstGap;
  }
  EXPECT_EQ(r.sent.size(), 3u);
  EXPECT_EQ(r.scheduled, 0);
}

TEST(AnswerBatcherTest, ABurstWaitsAndGoesAsOneScriptAtTheEndOfTheTurn) {
  Recorder r;
  r.batcher.answer("a()");
  r.now += 5;
  r.batcher.answer("b()");
  r.now += 5;
  r.batcher.answer("c()");
  EXPECT_EQ(r.sent, (std::vector<std::string>{"a()"}));
  EXPECT_EQ(r.scheduled, 1);  // asked once for the whole burst
  r.batcher.end_turn();
  ASSERT_EQ(r.sent.size(), 2u);
  EXPECT_EQ(r.sent[1], AnswerBatcher::join({"b()", "c()"}));
  // Right after that script the burst goes on: the next answer waits again.
  r.now += 5;
  r.batcher.answer("d()");
  EXPECT_EQ(r.sent.size(), 2u);
  EXPECT_EQ(r.scheduled, 2);
  // Later on, with nothing waiting, an answer goes at once again.
  r.batcher.end_turn();
  r.now += AnswerBatcher::kBurstGap;
  r.batcher.answer("e()");
  EXPECT_EQ(r.sent,
            (std::vector<std::string>{"a()", AnswerBatcher::join({"b()", "c()"}), "d()", "e()"}));
}

TEST(AnswerBatcherTest, NothingOvertakesAWaitingAnswer) {
  Recorder r;
  r.batcher.flush();  // nothing waits: nothing sent
  EXPECT_TRUE(r.sent.empty());
  r.batcher.answer("a()");
  r.batcher.answer("b()");
  // However long after, an answer never goes ahead of one that waits.
  r.now += 10 * AnswerBatcher::kBurstGap;
  r.batcher.answer("c()");
  EXPECT_EQ(r.sent.size(), 1u);
  r.batcher.flush();  // what the owner does before any other script
  EXPECT_EQ(r.sent, (std::vector<std::string>{"a()", AnswerBatcher::join({"b()", "c()"})}));
  r.batcher.end_turn();  // the turn ends with nothing left to send
  EXPECT_EQ(r.sent.size(), 2u);
}

TEST(AnswerBatcherTest, AFloodGoesOutInScriptsOfTheLargestBatch) {
  Recorder r;
  r.batcher.answer("first()");
  const std::size_t n = 2 * AnswerBatcher::kMaxWaiting + 3;
  for (std::size_t i = 0; i < n; ++i) r.batcher.answer("a()");  // no end of turn meanwhile
  ASSERT_EQ(r.sent.size(), 3u);
  const std::string full =
      AnswerBatcher::join(std::vector<std::string>(AnswerBatcher::kMaxWaiting, "a()"));
  EXPECT_EQ(r.sent[1], full);
  EXPECT_EQ(r.sent[2], full);
  r.batcher.end_turn();
  ASSERT_EQ(r.sent.size(), 4u);
  EXPECT_EQ(r.sent[3], AnswerBatcher::join({"a()", "a()", "a()"}));
}

}  // namespace
}  // namespace wendro::ipc
