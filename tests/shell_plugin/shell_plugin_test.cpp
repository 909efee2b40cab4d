#include "wendro/plugins/shell/shell_plugin.h"

#include <gtest/gtest.h>

#include <mutex>

#include "tests/support/fake_app_handle.h"
#include "tests/support/plugin_call.h"
#include "wendro/plugins/shell/shell_scope.h"

namespace {

using wendro::plugins::ShellPlugin;
using wendro::plugins::ShellScopeEntry;
using wendro::test::error_text;
using wendro::test::ok_value;

TEST(ShellScope, CommandLine) {
  const std::vector<ShellScopeEntry> allow = {
      {"any", "/bin/echo", true, {}},
      {"fixed", "/bin/echo", false, {"-n", "x"}},
      {"none", "/bin/true", false, {}},
      {"denied", "/bin/true", true, {}},
  };
  const std::vector<ShellScopeEntry> deny = {{"denied", "", false, {}}};
  struct Case {
    std::string program;
    std::vector<std::string> args;
    std::vector<std::string> expected;  // empty: refused
  } cases[] = {
      {"any", {"a", "b c"}, {"/bin/echo", "a", "b c"}},
      {"fixed", {"-n", "x"}, {"/bin/echo", "-n", "x"}},
      {"fixed", {"-n", "y"}, {}},
      {"none", {}, {"/bin/true"}},
      {"none", {"x"}, {}},
      {"denied", {}, {}},
      {"/bin/echo", {}, {}},  // the program's path is no name of the scope
  };
  for (const auto& c : cases) {
    auto line = wendro::plugins::shell_command_line(allow, deny, c.program, c.args);
    if (c.expected.empty()) {
      EXPECT_EQ(line.error(), "program not allowed on the configured shell scope: " + c.program);
    } else {
      ASSERT_TRUE(line.ok()) << c.program;
      EXPECT_EQ(*line, c.expected);
    }
  }
  EXPECT_FALSE(wendro::plugins::shell_scope_entry({{"name", "x"}}).ok());
  EXPECT_FALSE(wendro::plugins::shell_scope_entry({{"name", "x"}, {"cmd", "y"}, {"args", 3}}).ok());
}

// The plug-in with a global scope that names one program, and a stand-in launcher.
class ShellPluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wendro::acl::CapabilityTables tables;
    tables.global_scopes["shell"].allow.push_back(
        {{"name", "echo"}, {"cmd", "/bin/echo"}, {"args", true}});
    auto base = wendro::url::parse_url("wendro://localhost");
    ASSERT_TRUE(base.ok());
    app_.set_access(std::make_shared<wendro::acl::AccessControl>(
        std::move(tables), wendro::acl::ScopeStates{}, false, std::move(base).value()));
    plugin_ = std::make_unique<ShellPlugin>([this](const std::vector<std::string>& argv) {
      std::lock_guard lock(mutex_);
      started_.push_back(argv);
      return wendro::Status{};
    });
  }
  std::optional<wendro::ipc::Answer> call(const std::string& command, nlohmann::json args) {
    auto c = wendro::test::call_plugin(*plugin_, app_, command, std::move(args));
    EXPECT_TRUE(c.handled) << command;
    return c.wait_answer();
  }
  wendro::test::FakeAppHandle app_;
  std::unique_ptr<ShellPlugin> plugin_;
  std::mutex mutex_;
  std::vector<std::vector<std::string>> started_;
};

TEST_F(ShellPluginTest, ExecuteRunsOnlyWhatTheScopeNames) {
  auto ran = ok_value(call("execute", {{"program", "echo"}, {"args", {"hello", "world"}}}));
  EXPECT_EQ(ran["code"], 0);
  EXPECT_TRUE(ran["signal"].is_null());
  EXPECT_EQ(ran["stdout"], "hello world\n");
  EXPECT_EQ(ran["stderr"], "");
  EXPECT_EQ(error_text(call("execute", {{"program", "sh"}, {"args", {"-c", "id"}}})),
            "program not allowed on the configured shell scope: sh");
  EXPECT_EQ(error_text(call("stdin_write", {{"pid", 1}, {"buffer", "x"}})),
            "no running child process with pid 1");
  // Never a process this plug-in did not start.
  EXPECT_EQ(error_text(call("kill", {{"cmd", "killChild"}, {"pid", 1}})),
            "no running child process with pid 1");
}

TEST_F(ShellPluginTest, OpenTakesWebMailAndPhoneLinksOnly) {
  EXPECT_TRUE(ok_value(call("open", {{"path", "https://example.com/a"}})).is_null());
  EXPECT_EQ(error_text(call("open", {{"path", "file:///etc/passwd"}})),
            "Not allowed to open file:///etc/passwd");
  EXPECT_EQ(error_text(call("open", {{"path", "https://example.com/"}, {"with", "firefox"}})),
            "Not allowed to open https://example.com/ with firefox");
  std::lock_guard lock(mutex_);
  ASSERT_EQ(started_.size(), 1u);
  EXPECT_EQ(started_[0].back(), "https://example.com/a");
}

}  // namespace
