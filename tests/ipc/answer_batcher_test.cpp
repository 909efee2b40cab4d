#include "wendro/ipc/answer_batcher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>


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

}  // namespace
}  // namespace wendro::ipc
