/*
 * Tests the shell plug-in from its scope rules up to real child processes. The scope turns a
 * program's name and arguments into a command line or refuses them. The fixtures then send
 * commands to the plug-in as a page would and wait for the answer. Spawned children report later
 * through a channel, whose scripts a recording page collects, so those tests wait for an expected
 * piece of text. Opening links goes to a launcher that only records, so no browser starts.
 */
#include "wendro/plugins/shell/shell_plugin.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "tests/support/fake_app_handle.h"
#include "tests/support/plugin_call.h"
#include "wendro/ipc/page_sink.h"
#include "wendro/ipc/pending_payloads.h"
#include "wendro/plugins/shell/shell_scope.h"

namespace {

using wendro::plugins::ShellPlugin;
using wendro::plugins::ShellScopeEntry;
using wendro::test::error_text;
using wendro::test::ok_value;

TEST(ShellScope, CommandLine) {
  // The third field lets any arguments through; when it is false, the arguments must equal the
  // list in the fourth, so an empty list accepts none.
  const std::vector<ShellScopeEntry> allow = {
      {"any", "/bin/echo", true, {}},
      {"fixed", "/bin/echo", false, {"-n", "x"}},
      {"none", "/bin/true", false, {}},
      {"denied", "/bin/true", true, {}},
  };
  // The deny entry has no command and no arguments, yet it overrides the allow entry of the same
  // name: a refusal goes by name alone.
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
  // An entry without a command is refused, and so is one whose args is a number.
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
    tables.global_scopes["shell"].allow.push_back(
        {{"name", "cat"}, {"cmd", "/bin/cat"}, {"args", false}});
    auto base = wendro::url::parse_url("wendro://localhost");
    ASSERT_TRUE(base.ok());
    app_.set_access(std::make_shared<wendro::acl::AccessControl>(
        std::move(tables), wendro::acl::ScopeStates{}, false, std::move(base).value()));
    // Stands in for the system's opener: it keeps the command line and reports success.
    plugin_ = std::make_unique<ShellPlugin>([this](const std::vector<std::string>& argv) {
      std::lock_guard lock(mutex_);
      started_.push_back(argv);
      return wendro::Status{};
    });
  }
  // Sends one command to the plug-in and blocks until it is answered; a command the plug-in does
  // not know fails the test here.
  std::optional<wendro::ipc::Answer> call(const std::string& command, nlohmann::json args) {
    auto c = wendro::test::call_plugin(*plugin_, app_, command, std::move(args));
    EXPECT_TRUE(c.handled) << command;
    return c.wait_answer();
  }
  wendro::test::FakeAppHandle app_;
  std::unique_ptr<ShellPlugin> plugin_;
  // Guards started_, which the launcher fills and the test reads.
  std::mutex mutex_;
  std::vector<std::vector<std::string>> started_;
};

// The page's end of a channel: the scripts the channel sends, as they come.
class ChannelPage : public wendro::ipc::PageSink {
 public:
  void evaluate(std::string script) override {
    std::lock_guard lock(mutex_);
    scripts_.push_back(std::move(script));
    changed_.notify_all();
  }
  wendro::ipc::PendingPayloads& payloads() override { return payloads_; }
  // Waits up to 20 s until a script sent holds `text`.
  bool wait_for(const std::string& text) {
    std::unique_lock lock(mutex_);
    // The search covers the scripts already received as well, so an event that arrived before the
    // wait began is not missed.
    return changed_.wait_for(lock, std::chrono::seconds(20), [&] {
      for (const auto& s : scripts_)
        if (s.find(text) != std::string::npos) return true;
      return false;
    });
  }
  // Everything received so far, for the message of a failed expectation.
  std::string all() {
    std::lock_guard lock(mutex_);
    std::string out;
    for (const auto& s : scripts_) out += s + "\n";
    return out;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> scripts_;
  wendro::ipc::PendingPayloads payloads_;
};

// "spawn" with its output and end sent through a page channel (id 9).
class SpawnTest : public ShellPluginTest {
 protected:
  // Builds the call by hand, because the channel needs a page to send its scripts to. Returns the
  // child's pid, or -1 when the answer is no number; the tests stop at their ASSERT_GT before
  // using that.
  pid_t spawn(const std::string& program, const std::vector<std::string>& args) {
    wendro::test::PluginCall result;
    wendro::ipc::CommandCall c;
    c.command = "spawn";
    c.args = nlohmann::json{{"program", program}, {"args", args}, {"onEvent", "__CHANNEL__:9"}};
    c.window_label = c.webview_label = "main";
    c.page = page_;
    // Puts the answer into the slot that result waits on, under the slot's lock, and then wakes
    // the waiter.
    c.resolver = wendro::ipc::Resolver([slot = result.slot](wendro::ipc::Answer a) {
      std::lock_guard lock(slot->mutex);
      slot->answer = std::move(a);
      slot->filled.notify_all();
    });
    EXPECT_TRUE(plugin_->handle(c, app_));
    auto pid = ok_value(result.wait_answer());
    EXPECT_TRUE(pid.is_number_integer()) << pid.dump();
    return pid.is_number_integer() ? pid.get<pid_t>() : -1;
  }
  // The payload must already be JSON, so a string brings its own quotes: Stdout with "Kasse 1"
  // gives {"event":"Stdout","payload":"Kasse 1"}. It is matched as plain text, so key order and
  // spacing count.
  static std::string event(const std::string& kind, const std::string& payload) {
    return R"({"event":")" + kind + R"(","payload":)" + payload + "}";
  }
  std::shared_ptr<ChannelPage> page_ = std::make_shared<ChannelPage>();
};

TEST_F(SpawnTest, OutputAndExitComeThroughTheChannel) {
  const pid_t pid = spawn("echo", {"one", "two"});
  ASSERT_GT(pid, 0);
  // Output events carry a line without its newline, although echo writes one.
  EXPECT_TRUE(page_->wait_for(event("Stdout", R"("one two")"))) << page_->all();
  EXPECT_TRUE(page_->wait_for(event("Terminated", R"({"code":0,"signal":null})"))) << page_->all();
  // Ended: the pid is no longer one of its children.
  EXPECT_EQ(error_text(call("stdin_write", {{"pid", pid}, {"buffer", "x"}})),
            "no running child process with pid " + std::to_string(pid));
}

// With no arguments, cat copies its input to its output, so a line that comes back proves that the
// write reached the child.
TEST_F(SpawnTest, StdinWriteReachesTheChildAndKillEndsIt) {
  const pid_t pid = spawn("cat", {});
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(ok_value(call("stdin_write", {{"pid", pid}, {"buffer", "Kasse 1\n"}})).is_null());
  EXPECT_TRUE(page_->wait_for(event("Stdout", R"("Kasse 1")"))) << page_->all();
  // Bytes as numbers: "€\n" in UTF-8.
  EXPECT_TRUE(ok_value(call("stdin_write", {{"pid", pid}, {"buffer", {0xE2, 0x82, 0xAC, 0x0A}}}))
                  .is_null());
  EXPECT_TRUE(page_->wait_for(event("Stdout", "\"\xE2\x82\xAC\""))) << page_->all();
  // Signal 0 delivers nothing and only asks whether the process exists.
  EXPECT_EQ(::kill(pid, 0), 0);  // still running

  EXPECT_TRUE(ok_value(call("kill", {{"cmd", "killChild"}, {"pid", pid}})).is_null());
  // A child ended by a signal has no exit code; 9 is SIGKILL.
  EXPECT_TRUE(page_->wait_for(event("Terminated", R"({"code":null,"signal":9})"))) << page_->all();
  // Reaped and forgotten: no such process, and the plug-in refuses the pid.
  EXPECT_EQ(::kill(pid, 0), -1);
  // A child that had ended but was not yet waited for would still be found, so this error shows
  // that it was reaped.
  EXPECT_EQ(errno, ESRCH);
  EXPECT_EQ(error_text(call("kill", {{"cmd", "killChild"}, {"pid", pid}})),
            "no running child process with pid " + std::to_string(pid));
  EXPECT_EQ(error_text(call("stdin_write", {{"pid", pid}, {"buffer", "x"}})),
            "no running child process with pid " + std::to_string(pid));
}

TEST_F(SpawnTest, ChildrenStillRunningAreKilledAtExit) {
  const pid_t pid = spawn("cat", {});
  ASSERT_GT(pid, 0);
  // Nothing is written to cat and its input is not closed by the test, so the exit hook is what
  // must end it.
  plugin_->on_exit();
  EXPECT_TRUE(page_->wait_for(event("Terminated", R"({"code":null,"signal":9})"))) << page_->all();
}

TEST_F(ShellPluginTest, ExecuteRunsOnlyWhatTheScopeNames) {
  auto ran = ok_value(call("execute", {{"program", "echo"}, {"args", {"hello", "world"}}}));
  EXPECT_EQ(ran["code"], 0);
  EXPECT_TRUE(ran["signal"].is_null());
  // Unlike the events of a spawned child, the collected output keeps its final newline.
  EXPECT_EQ(ran["stdout"], "hello world\n");
  EXPECT_EQ(ran["stderr"], "");
  EXPECT_EQ(error_text(call("execute", {{"program", "sh"}, {"args", {"-c", "id"}}})),
            "program not allowed on the configured shell scope: sh");
  // Process 1 exists but is not a child of the plug-in, so it gets the same refusal as a pid that
  // has ended.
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
  // Naming a program to open with is refused even though the link itself is of an accepted kind.
  EXPECT_EQ(error_text(call("open", {{"path", "https://example.com/"}, {"with", "firefox"}})),
            "Not allowed to open https://example.com/ with firefox");
  std::lock_guard lock(mutex_);
  // One entry for three calls: the two refused ones never reached the launcher.
  ASSERT_EQ(started_.size(), 1u);
  // Only the last argument is compared, which leaves the opener's own command free to differ.
  EXPECT_EQ(started_[0].back(), "https://example.com/a");
}

}  // namespace
