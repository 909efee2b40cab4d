/*
 * Feeds WrongKeyLog a string stream and, in the first test, a clock that moves only when the test
 * changes now. Output is measured by counting line feeds, which works only if a logged value
 * cannot break a line; the second test checks that.
 */
#include "wendro/ipc/wrong_key_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "wendro/ipc/ipc_limits.h"

namespace wendro::ipc {
namespace {

using namespace std::chrono_literals;

std::size_t lines(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// 20,000 wrong keys from a page: a burst of lines, then one per interval with a count.
TEST(WrongKeyLog, BurstThenOneLinePerIntervalWithACount) {
  std::ostringstream err;
  std::chrono::steady_clock::time_point now{};
  // now is captured by reference, so that adding to it later moves the clock of log.
  WrongKeyLog log(err, [&] { return now; });
  for (int i = 0; i < 20000; ++i) log.dropped("has_printer", "KEY-" + std::to_string(i));
  EXPECT_EQ(lines(err.str()), kWrongKeyLogBurst) << err.str();
  EXPECT_NE(err.str().find("\"KEY-0\""), std::string::npos);

  now += kWrongKeyLogInterval;
  log.dropped("has_printer", "LATE");
  const std::string text = err.str();
  EXPECT_EQ(lines(text), kWrongKeyLogBurst + 1);
  const std::string last = text.substr(text.rfind("wendro:", text.size() - 2));
  EXPECT_NE(last.find("\"LATE\""), std::string::npos) << last;
  // The count covers the calls after the burst; LATE has its own line and is not in it.
  EXPECT_NE(last.find("(and " + std::to_string(20000 - kWrongKeyLogBurst) + " more"),
            std::string::npos)
      << last;

  // Within the interval again: no line.
  now += kWrongKeyLogInterval - 1s;
  log.dropped("has_printer", "QUIET");
  EXPECT_EQ(lines(err.str()), kWrongKeyLogBurst + 1);
}

TEST(WrongKeyLog, ValuesStayOnOneLine) {
  std::ostringstream err;
  WrongKeyLog log(err);
  log.dropped("a\ncommand", "a\nkey\xFF");
  EXPECT_EQ(lines(err.str()), 1u) << err.str();
  EXPECT_NE(err.str().find("\"a\\ncommand\""), std::string::npos) << err.str();
}

}  // namespace
}  // namespace wendro::ipc
