#include "wendro/ipc/answer_script.h"

#include <gtest/gtest.h>

#include "wendro/ipc/page_channel.h"
#include "wendro/ipc/script_answer.h"

namespace wendro::ipc {
namespace {

using json = nlohmann::json;

const std::string kRun = "window.__WENDRO_INTERNALS__.runCallback(";

// A JSON array text of exactly `size` bytes: ["xxxx...x"].
std::string array_text(std::size_t size) {
  return "[\"" + std::string(size - 4, 'x') + "\"]";
}

TEST(CallbackScript, PlainFormUpToThresholdThenJsonParse) {
  const std::string at = array_text(10240);
  ASSERT_EQ(at.size(), 10240u);
  EXPECT_EQ(callback_script(7, at), kRun + "7, " + at + ")");

  const std::string over = array_text(10241);
  EXPECT_EQ(callback_script(7, over), kRun + "7, JSON.parse('" + over + "'))");

  // Scalars are never wrapped, however long.
  const std::string long_string = "\"" + std::string(20000, 'y') + "\"";
  EXPECT_EQ(callback_script(1, long_string), kRun + "1, " + long_string + ")");
}

TEST(CallbackScript, JsonParseFormEscapesBackslashesAndQuotes) {
  json v = json::object();
  v["text"] = std::string(10300, 'a') + "it's \"q\" \\ end";
  const std::string text = v.dump();
  const std::string script = callback_script(3, text);
  std::string escaped;
  for (char c : text) {
    if (c == '\\' || c == '\'') escaped.push_back('\\');
    escaped.push_back(c);
  }
  EXPECT_EQ(script, kRun + "3, JSON.parse('" + escaped + "'))");
}

TEST(CallbackScript, JsonParseFormSkippedWhenExpressionTooLong) {
  const std::string text = array_text(10241);
  // "JSON.parse('" + text + "')" is 14 bytes longer than the text.
  EXPECT_EQ(callback_script(1, text, text.size() + 14), kRun + "1, JSON.parse('" + text + "'))");
  EXPECT_EQ(callback_script(1, text, text.size() + 13), kRun + "1, " + text + ")");
}

TEST(AnswerPieces, Forms) {
  EXPECT_EQ(raw_data_value({1, 2, 255}), "new Uint8Array([1,2,255]).buffer");
  EXPECT_EQ(raw_data_value({}), "new Uint8Array([]).buffer");
  EXPECT_EQ(channel_message_value("{\"a\":1}", 4), "{ message: {\"a\":1}, index: 4 }");
  EXPECT_EQ(channel_end_value(3), "{ end: true, index: 3 }");
  EXPECT_EQ(console_error_script("bad \"x\""), "console.error(\"bad \\\"x\\\"\")");
  const std::string fetch = fetch_script(9, 77);
  EXPECT_NE(fetch.find("window.__WENDRO_INTERNALS__.invoke(\"plugin:__WENDRO_CHANNEL__|fetch\", "
                       "null, { headers: { \"Wendro-Channel-Id\": \"9\" } })"),
            std::string::npos)
      << fetch;
  EXPECT_NE(fetch.find(kRun + "77, response)"), std::string::npos) << fetch;
  EXPECT_NE(fetch.find("console.error"), std::string::npos);
  // Ids use all 64 bits and travel as text, which the page cannot round.
  EXPECT_NE(fetch_script(18446744073709551615u, 1).find("\"18446744073709551615\""),
            std::string::npos);
  const std::string channel_fetch = fetch_script(9, 77, 2);
  EXPECT_NE(channel_fetch.find(kRun + "77, { message: response, index: 2 })"), std::string::npos)
      << channel_fetch;
}

struct ScriptAnswerCase {
  const char* name;
  Answer answer;
  bool channel_answers;
  std::string want;     // exact script, when not a fetch
  bool stored = false;  // expect a stored payload and a fetch script instead
};

TEST(ScriptAnswer, FormByKindAndSize) {
  const std::string a8191 = array_text(8191);
  const std::string a8192 = array_text(8192);
  const std::string a9000 = array_text(9000);
  const std::string a10241 = array_text(10241);
  const Bytes b1023(1023, 1);
  const Bytes b1024(1024, 1);
  ScriptAnswerCase cases[] = {
      {"error", Answer::error_text("no"), true, kRun + "2, \"no\")"},
      {"error object", Answer::error(json{{"k", 1}}), true, kRun + "2, {\"k\":1})"},
      {"scalar", Answer::value(5), true, kRun + "1, 5)"},
      {"null", Answer::value(nullptr), true, kRun + "1, null)"},
      {"small array via channel", Answer::value(json::parse(a8191)), true,
       kRun + "1, " + a8191 + ")"},
      {"array over 8191 via channel", Answer::value(json::parse(a8192)), true, "", true},
      {"9000 blocked", Answer::value(json::parse(a9000)), false, kRun + "1, " + a9000 + ")"},
      {"9000 allowed", Answer::value(json::parse(a9000)), true, "", true},
      {"10241 blocked", Answer::value(json::parse(a10241)), false,
       kRun + "1, JSON.parse('" + a10241 + "'))"},
      {"small bytes", Answer::bytes({1, 2}), true, kRun + "1, new Uint8Array([1,2]).buffer)"},
      {"1023 bytes", Answer::bytes(b1023), true, kRun + "1, " + raw_data_value(b1023) + ")"},
      {"1024 bytes", Answer::bytes(b1024), true, "", true},
      {"bytes blocked", Answer::bytes({1, 2}), false, kRun + "1, [1,2])"},
      {"bad utf-8", Answer::value(json(std::string("\xFF"))), true, ""},
  };
  for (auto& c : cases) {
    PendingPayloads payloads(kMaxStoredAnswerBytes, [] { return std::uint64_t{0}; });
    const std::string script =
        answer_script(c.answer, ScriptReplyTo{1, 2, c.channel_answers}, payloads);
    if (c.stored) {
      EXPECT_EQ(payloads.size(), 1u) << c.name;
      EXPECT_EQ(script, fetch_script(0, 1)) << c.name;
      auto stored = payloads.take(0);
      ASSERT_TRUE(stored) << c.name;
      EXPECT_EQ(*stored, c.answer.body) << c.name;
    } else if (std::string(c.name) == "bad utf-8") {
      // The script cannot be built: the error callback gets the reason as a string.
      EXPECT_TRUE(script.starts_with(kRun + "2, \"")) << script;
      EXPECT_EQ(payloads.size(), 0u);
    } else {
      EXPECT_EQ(script, c.want) << c.name;
      EXPECT_EQ(payloads.size(), 0u) << c.name;
    }
  }
}

TEST(PendingPayloads, RandomIdsTakenOnceAndBytesCapped) {
  PendingPayloads p(100);
  auto a = p.store(json(1), 60);
  auto b = p.store(Bytes{1}, 40);
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  EXPECT_EQ(p.bytes(), 100u);
  // Full: nothing more until something is taken.
  EXPECT_FALSE(p.store(Bytes{2}, 1));
  ASSERT_TRUE(p.take(*b));
  EXPECT_FALSE(p.take(*b));
  EXPECT_FALSE(p.take(*a + 1));
  EXPECT_EQ(p.bytes(), 60u);
  EXPECT_TRUE(p.store(Bytes(40, 0), 40));
  EXPECT_FALSE(p.store(Bytes{3}, 1));
  // One payload larger than the whole limit never fits.
  PendingPayloads empty(100);
  EXPECT_FALSE(empty.store(Bytes{}, 101));
}

TEST(PendingPayloads, IdsComeFromTheRandomSourceAndSkipTakenOnes) {
  std::vector<std::uint64_t> draws = {0xfedcba9876543210u, 0xfedcba9876543210u, 7};
  std::size_t next = 0;
  PendingPayloads p(kMaxStoredAnswerBytes, [&] { return draws[next++]; });
  EXPECT_EQ(p.store(json(1), 1), 0xfedcba9876543210u);
  EXPECT_EQ(p.store(json(2), 1), 7u);  // the repeated draw is drawn again
  // The system's source: two ids in a row differ in more than a counter would.
  PendingPayloads system;
  const auto x = *system.store(json(1), 1), y = *system.store(json(1), 1);
  EXPECT_NE(x, y);
  EXPECT_NE(x + 1, y);
}

TEST(PendingPayloads, ClosedStoreDropsEverythingAndRefusesMore) {
  PendingPayloads p;
  auto id = p.store(Bytes(1000, 1), 1000);
  ASSERT_TRUE(id);
  p.close();
  EXPECT_EQ(p.size(), 0u);
  EXPECT_EQ(p.bytes(), 0u);
  EXPECT_FALSE(p.take(*id));
  EXPECT_FALSE(p.store(json(1), 1));
}

TEST(ScriptAnswer, FullStoreAnswersTheErrorCallback) {
  PendingPayloads payloads(100);
  const std::string big = array_text(9000);
  EXPECT_EQ(answer_script(Answer::value(json::parse(big)), ScriptReplyTo{1, 2, true}, payloads),
            kRun + "2, \"" + kStoredAnswersFullText + "\")");
  EXPECT_EQ(answer_script(Answer::bytes(Bytes(2000, 1)), ScriptReplyTo{1, 2, true}, payloads),
            kRun + "2, \"" + kStoredAnswersFullText + "\")");
  EXPECT_EQ(payloads.size(), 0u);
}

// Records what a page would be sent.
class RecordingSink : public PageSink {
 public:
  void evaluate(std::string script) override { scripts.push_back(std::move(script)); }
  PendingPayloads& payloads() override { return store; }
  std::vector<std::string> scripts;
  std::uint64_t next_id = 100;
  PendingPayloads store{kMaxStoredAnswerBytes, [this] { return next_id++; }};
};

TEST(PageChannel, IndexesInlineStoredAndEndMarker) {
  auto sink = std::make_shared<RecordingSink>();
  {
    PageChannel channel(42, sink);
    PageChannel copy = channel;
    ASSERT_TRUE(channel.send(json{{"n", 0}}).ok());
    ASSERT_TRUE(copy.send(json::parse(array_text(8192))).ok());
    channel.send(Bytes{9});
    channel.send(Bytes(1024, 0));
    ASSERT_TRUE(copy.send(json::parse(array_text(8191))).ok());
    EXPECT_EQ(sink->scripts.size(), 5u);  // no end marker while a handle lives
  }
  ASSERT_EQ(sink->scripts.size(), 6u);
  EXPECT_EQ(sink->scripts[0], kRun + "42, { message: {\"n\":0}, index: 0 })");
  EXPECT_EQ(sink->scripts[1], fetch_script(100, 42, 1));
  EXPECT_EQ(sink->scripts[2], kRun + "42, { message: new Uint8Array([9]).buffer, index: 2 })");
  EXPECT_EQ(sink->scripts[3], fetch_script(101, 42, 3));
  EXPECT_EQ(sink->scripts[4], kRun + "42, { message: " + array_text(8191) + ", index: 4 })");
  EXPECT_EQ(sink->scripts[5], kRun + "42, { end: true, index: 5 })");
  EXPECT_EQ(sink->store.size(), 2u);
}

TEST(PageChannel, MessageThatDoesNotFitIsDroppedWithAConsoleError) {
  auto sink = std::make_shared<RecordingSink>();
  ASSERT_TRUE(sink->store.store(Bytes{}, kMaxStoredAnswerBytes));  // the store is full
  {
    PageChannel channel(42, sink);
    channel.send(Bytes(2000, 1));
    ASSERT_TRUE(channel.send(json::parse(array_text(9000))).ok());
  }
  ASSERT_EQ(sink->scripts.size(), 3u);
  EXPECT_EQ(sink->scripts[0], console_error_script(kStoredAnswersFullText));
  EXPECT_EQ(sink->scripts[1], console_error_script(kStoredAnswersFullText));
  EXPECT_EQ(sink->scripts[2], kRun + "42, { end: true, index: 2 })");
}

TEST(PageChannel, UnwritableMessageTakesNoIndex) {
  auto sink = std::make_shared<RecordingSink>();
  {
    PageChannel channel(1, sink);
    EXPECT_FALSE(channel.send(json(std::string("\xC3"))).ok());
  }
  ASSERT_EQ(sink->scripts.size(), 1u);
  EXPECT_EQ(sink->scripts[0], kRun + "1, { end: true, index: 0 })");
}

}  // namespace
}  // namespace wendro::ipc
