/*
 * Runs LogPlugin with a fake app, a made-up environment and a temporary directory. setup finds the
 * data directory, builds the path from the app's identifier and product name, which is why the
 * context is set first, and creates the file; after that, records from the app's logger or from
 * the page command arrive in it. Tests read the file right after a call, so a record has to be
 * there when the call returns.
 */
#include "wendro/plugins/log/log_plugin.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "tests/log/log_dir_fixture.h"
#include "tests/support/fake_app_handle.h"
#include "tests/support/plugin_call.h"

namespace {

using wendro::app::Environment;
using wendro::plugins::LogPlugin;
namespace fs = std::filesystem;

constexpr const char* kIdentifier = "com.orlenhaske.kestrowrms";

// The functions capture by value, because the Environment is used after these arguments are gone.
// passwd is the home directory that the password database gives; without a value there is none.
Environment env_of(std::map<std::string, std::string> vars, std::optional<std::string> passwd) {
  return Environment(
      [vars](const std::string& name) -> std::optional<std::string> {
        auto it = vars.find(name);
        // A missing name and an empty value stay different answers, which the two HOME fallback
        // cases rely on.
        if (it == vars.end()) return std::nullopt;
        return it->second;
      },
      [passwd] { return passwd; });
}

std::shared_ptr<const wendro::app::AppContext> test_context() {
  auto context = std::make_shared<wendro::app::AppContext>();
  context->configuration.product_name = "Kestrow RMS";
  context->configuration.identifier = kIdentifier;
  return context;
}

class LogPluginTest : public wendro::test::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    app_.set_context(test_context());
  }
  std::string log_path(const std::string& data_dir) const {
    return data_dir + "/" + kIdentifier + "/logs/Kestrow RMS.log";
  }
  wendro::test::FakeAppHandle app_;
};

TEST_F(LogPluginTest, LocationRules) {
  struct Case {
    const char* name;
    // A leading "@" means the test directory: "@/xdg" becomes dir_ + "/xdg", an absolute path,
    // while "relative/data" stays as written.
    std::map<std::string, std::string> vars;
    // True gives the password database a home of dir_ + "/passwd", false gives it none.
    bool passwd;
    std::string expected_data_dir;  // relative to the test directory
  } cases[] = {
      {"absolute XDG_DATA_HOME", {{"HOME", "@/home"}, {"XDG_DATA_HOME", "@/xdg"}}, true, "/xdg"},
      {"relative XDG_DATA_HOME is ignored",
       {{"HOME", "@/home"}, {"XDG_DATA_HOME", "relative/data"}},
       true,
       "/home/.local/share"},
      {"empty HOME falls back to the password database",
       {{"HOME", ""}},
       true,
       "/passwd/.local/share"},
      {"missing HOME falls back to the password database", {}, true, "/passwd/.local/share"},
      {"XDG_DATA_HOME needs no home", {{"XDG_DATA_HOME", "@/xdg"}}, false, "/xdg"},
  };
  // A copy, since the "@" values are replaced in it.
  for (auto c : cases) {
    SCOPED_TRACE(c.name);
    for (auto& [name, value] : c.vars)
      if (value.starts_with('@')) value = dir_ + value.substr(1);
    LogPlugin plugin({}, env_of(c.vars, c.passwd ? std::optional(dir_ + "/passwd") : std::nullopt));
    // A new app for each case, because a second plugin's setup on the same app fails, as
    // SetUpFailures shows.
    wendro::test::FakeAppHandle app;
    app.set_context(test_context());
    auto ready = plugin.setup(app, nullptr);
    ASSERT_TRUE(ready.ok()) << ready.error();
    const std::string expected = log_path(dir_ + c.expected_data_dir);
    EXPECT_EQ(plugin.file_path(), expected);
    // Created with its missing parents, empty, though nothing was logged.
    ASSERT_TRUE(fs::is_regular_file(expected));
    EXPECT_EQ(fs::file_size(expected), 0u);
  }
}

TEST_F(LogPluginTest, SetUpFailures) {
  {
    SCOPED_TRACE("no home directory and no absolute XDG_DATA_HOME");
    LogPlugin plugin({}, env_of({{"XDG_DATA_HOME", "rel"}}, std::nullopt));
    EXPECT_EQ(plugin.setup(app_, nullptr).error(), wendro::app::kNoHomeText);
  }
  {
    SCOPED_TRACE("the log directory's path is a file: nothing is created, the open fails");
    const std::string data = dir_ + "/data";
    fs::create_directories(data + "/" + kIdentifier);
    write_file(data + "/" + kIdentifier + "/logs", "not a directory");
    LogPlugin plugin({}, env_of({{"XDG_DATA_HOME", data}}, std::nullopt));
    // Opening a path below a plain file fails with ENOTDIR, which is 20 on Linux.
    EXPECT_EQ(plugin.setup(app_, nullptr).error(), "Not a directory (os error 20)");
  }
  {
    SCOPED_TRACE("a second logger in one process");
    const std::string data = dir_ + "/twice";
    LogPlugin first({}, env_of({{"XDG_DATA_HOME", data}}, std::nullopt));
    // The failed setups above used the same app_, so they must not have left a logger in it.
    ASSERT_TRUE(first.setup(app_, nullptr).ok());
    LogPlugin second({}, env_of({{"XDG_DATA_HOME", data}}, std::nullopt));
    EXPECT_FALSE(second.setup(app_, nullptr).ok());
  }
}

// Warnings and errors of any component reach the file, one line each; lower levels never do.
TEST_F(LogPluginTest, RecordsReachTheFileThroughTheLogger) {
  LogPlugin plugin({}, env_of({{"XDG_DATA_HOME", dir_}}, std::nullopt));
  ASSERT_TRUE(plugin.setup(app_, nullptr).ok());
  app_.logger().log(wendro::LogLevel::Info, "t", "dropped");
  app_.logger().log(wendro::LogLevel::Debug, "t", "dropped");
  EXPECT_EQ(fs::file_size(plugin.file_path()), 0u);
  app_.logger().warn("wendro::a", "first");
  app_.logger().error("wendro::b", "two\nlines");
  const std::string content = read_file(plugin.file_path());
  // "[YYYY-MM-DD][HH:MM:SS]" is 22 characters.
  ASSERT_EQ(std::count(content.begin(), content.end(), '\n'), 3);
  // The first message has no line feed, so the second record begins after the first one found. The
  // stamps hold the current time and are skipped, not compared.
  const auto second = content.find('\n') + 1;
  EXPECT_EQ(content.substr(22, second - 22), "[wendro::a][WARN] first\n");
  EXPECT_EQ(content.substr(second + 22), "[wendro::b][ERROR] two\nlines\n");
}

// The page command exists; what it logs goes through the same filter and file.
TEST_F(LogPluginTest, PageCommand) {
  LogPlugin plugin({}, env_of({{"XDG_DATA_HOME", dir_}}, std::nullopt));
  ASSERT_TRUE(plugin.setup(app_, nullptr).ok());
  using wendro::test::call_plugin;
  // Level 3 is below what the log keeps: the page still gets its null answer, and the comparison
  // after the warning shows that no line was written.
  auto info = call_plugin(plugin, app_, "log", nlohmann::json{{"level", 3}, {"message", "info"}});
  EXPECT_TRUE(info.handled);
  EXPECT_TRUE(wendro::test::ok_value(info.answer()).is_null());
  auto warn =
      call_plugin(plugin, app_, "log",
                  nlohmann::json{{"level", 4}, {"message", "careful"}, {"location", "app.js:3:1"}});
  EXPECT_TRUE(wendro::test::ok_value(warn.answer()).is_null());
  EXPECT_EQ(read_file(plugin.file_path()).substr(22), "[webview:app.js:3:1][WARN] careful\n");
  auto bad = call_plugin(plugin, app_, "log", nlohmann::json{{"level", 9}, {"message", "x"}});
  EXPECT_EQ(wendro::test::error_text(bad.answer()),
            "invalid args `level` for command `log`: invalid value: integer `9`, expected a log "
            "level from 1 to 5");
  // An unknown command is not answered with an error but reported as not handled.
  EXPECT_FALSE(call_plugin(plugin, app_, "nope").handled);
}

}  // namespace
