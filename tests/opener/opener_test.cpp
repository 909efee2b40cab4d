#include <fcntl.h>
#include <gio/gio.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "context/capability_tables.h"
#include "context/permission_catalogue.h"
#include "tests/support/fake_app_handle.h"
#include "tests/support/plugin_call.h"
#include "wendro/plugins/opener/detached_process.h"
#include "wendro/plugins/opener/launcher_chain.h"
#include "wendro/plugins/opener/opener_plugin.h"
#include "wendro/plugins/opener/wsl.h"

namespace {

using namespace std::chrono_literals;
using wendro::plugins::OpenerPlugin;
using wendro::plugins::WslProbe;
namespace fs = std::filesystem;

std::string read_file(const std::string& path) {
  // A missing file gives an empty string and no error, so an absent record shows up as a failed
  // comparison.
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(Wsl, KernelFilesAndDocker) {
  struct Case {
    const char* name;
    // In order: the kernel release, the kernel version text, whether /.dockerenv exists, and the
    // cgroup text. The two Docker rows carry a Microsoft kernel release as well, so either
    // container sign has to outweigh it.
    WslProbe probe;
    bool expected;
  } cases[] = {
      {"plain Linux", {"6.1.0-13-amd64", "Linux version 6.1.0 (gcc)", false, "0::/"}, false},
      {"WSL2 release", {"5.15.90.1-microsoft-standard-WSL2", "", false, "0::/"}, true},
      {"WSL1 release, upper case", {"4.4.0-19041-Microsoft", "", false, ""}, true},
      {"only the version mentions it",
       {"4.4.0", "Linux version 4.4.0 (Microsoft@Microsoft.com)", false, ""},
       true},
      {"no kernel files", {std::nullopt, std::nullopt, false, std::nullopt}, false},
      {"Docker on WSL: /.dockerenv", {"5.15-microsoft-standard", "", true, ""}, false},
      {"Docker on WSL: cgroup", {"5.15-microsoft-standard", "", false, "0::/docker/abc"}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(wendro::plugins::is_wsl(c.probe), c.expected) << c.name;
}

TEST(LauncherChain, OrderAndFirstThatStarts) {
  struct Case {
    const char* name;
    bool wsl;
    std::set<std::string> installed;
    std::vector<std::string> expected_tries;
    std::string expected_error;  // empty: started
  } cases[] = {
      {"xdg-open first", false, {"xdg-open", "gio"}, {"xdg-open"}, ""},
      {"gio after a missing xdg-open", false, {"gio"}, {"xdg-open", "gio"}, ""},
      {"wslview first on WSL", true, {"wslview", "xdg-open"}, {"wslview"}, ""},
      {"none installed: the last attempt's error",
       false,
       {},
       {"xdg-open", "gio", "gnome-open", "kde-open"},
       "missing kde-open"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> tries;
    auto done = wendro::plugins::open_with_launchers(
        "https://x.test/", c.wsl, [&](const std::vector<std::string>& argv) -> wendro::Status {
          // Noted before the outcome is decided, so failed attempts count too: with only gio
          // installed the list is xdg-open, gio.
          tries.push_back(argv[0]);
          EXPECT_EQ(argv.back(), "https://x.test/");
          if (argv[0] == "gio") {
            EXPECT_EQ(argv[1], "open");
          }
          if (c.installed.count(argv[0])) return {};
          return wendro::make_error("missing " + argv[0]);
        });
    EXPECT_EQ(tries, c.expected_tries);
    EXPECT_EQ(done.ok() ? "" : done.error(), c.expected_error);
  }
}

class DetachedProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An array and not a pointer to a literal, because mkdtemp writes the chosen name into it.
    char pattern[] = "/tmp/kestrow-opener-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    const char* path = std::getenv("PATH");
    saved_path_ = path ? path : "";
    // From here on, a bare program name is looked up in the test directory alone, so an opener
    // installed on the machine is not found. TearDown has to put the old value back, as the
    // environment is shared by the whole process.
    setenv("PATH", dir_.c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", saved_path_.c_str(), 1);
    fs::remove_all(dir_);
  }
  // A program on PATH that records its arguments, session, parent and standard streams.
  void install_recorder(const std::string& name) {
    // The script saves its arguments first, because set -- replaces them with the fields of
    // /proc/$$/stat, where field 1 is the process id and field 6 the session id. Field 2 is the
    // program name, so a name with a space would shift the fields. The record is written under a
    // temporary name and then moved, so that a reader which sees the file sees all of it.
    const std::string script = dir_ + "/" + name;
    // PATH holds only the test directory: everything but shell built-ins by full path.
    std::ofstream(script)
        << "#!/bin/sh\n"
           "out=\"" +
               dir_ + "/" + name +
               ".record\"\n"
               "ARGS=\"$*\"\n"
               "read -r stat < /proc/$$/stat; set -- $stat\n"
               "FDS=\"\"; for fd in 0 1 2; do\n"
               "  FDS=\"$FDS fd$fd:$(/usr/bin/readlink /proc/$$/fd/$fd)\"; done\n"
               "{ echo \"args:$ARGS\"; echo \"pid:$1\"; echo \"sid:$6\"; echo \"$FDS\";\n"
               "} > \"$out.tmp\"; /bin/mv \"$out.tmp\" \"$out\"\n";
    // The temporary stream above has closed the file by now; a program still open for writing
    // could not be executed.
    fs::permissions(script, fs::perms::owner_all);
  }
  std::string wait_record(const std::string& name) {
    const std::string path = dir_ + "/" + name + ".record";
    // Gives up after 200 waits of 25 ms, about 5 seconds; the result is then an empty string.
    for (int i = 0; i < 200 && !fs::exists(path); ++i) std::this_thread::sleep_for(25ms);
    return read_file(path);
  }
  std::string dir_;
  std::string saved_path_;
};

TEST_F(DetachedProcessTest, StartsInANewSessionWithNullStreamsAndLeavesNoChild) {
  install_recorder("xdg-open");
  auto started = wendro::plugins::spawn_detached({"xdg-open", "https://x.test/a b"});
  ASSERT_TRUE(started.ok()) << started.error();
  const std::string record = wait_record("xdg-open");
  EXPECT_NE(record.find("args:https://x.test/a b\n"), std::string::npos) << record;
  for (const char* fd : {"fd0:/dev/null", "fd1:/dev/null", "fd2:/dev/null"})
    EXPECT_NE(record.find(fd), std::string::npos) << record;
  // Its own session: the session id is its own process id.
  const auto pid = record.substr(record.find("pid:") + 4,
                                 record.find('\n', record.find("pid:")) - record.find("pid:") - 4);
  // The newline belongs to the search: without it, a process id of 42 would also match a session
  // id of 421.
  EXPECT_NE(record.find("sid:" + pid + "\n"), std::string::npos) << record;
  // The intermediate process was reaped and the program is not our child: nothing to wait for.
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  // ECHILD says that this process has no child at all, neither running nor waiting to be reaped.
  // The check therefore relies on other tests in the same process leaving no child behind.
  EXPECT_EQ(errno, ECHILD);
}

TEST_F(DetachedProcessTest, Failures) {
  EXPECT_EQ(wendro::plugins::spawn_detached({"no-such-opener", "x"}).error(),
            "No such file or directory (os error 2)");
  // Found on PATH but not runnable (not a valid executable).
  const std::string broken = dir_ + "/broken";
  // The literal is split after \x7f because a hex escape takes in all the hex digits that follow,
  // and the E of ELF is one.
  std::ofstream(broken) << "\x7f"
                           "ELF garbage";
  fs::permissions(broken, fs::perms::owner_all);
  EXPECT_EQ(wendro::plugins::spawn_detached({"broken"}).error(), "Exec format error (os error 8)");
  // A failed start must clean up as well: no child may remain after either error.
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
}

// open_url through the plug-in with the program's real grants and scopes.
class OpenUrlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto tables = kestrow::build_capability_tables(kestrow::build_permission_catalogue(),
                                                   "https://kestrow.cloud/*");
    // Reads the tables, so it has to come before they are moved into the access control.
    auto states = kestrow::build_scope_states(tables);
    auto base = wendro::url::parse_url("wendro://localhost");
    ASSERT_TRUE(base.ok());
    app_.set_access(std::make_unique<wendro::acl::AccessControl>(
        std::move(tables), std::move(states), false, std::move(base).value()));
    OpenerPlugin::Options options;
    // Takes the place of the real start: it records the command line and reports success. The lock
    // covers a call from another thread than the test's.
    options.start = [this](const std::vector<std::string>& argv) -> wendro::Status {
      std::lock_guard lock(mutex_);
      started_.push_back(argv);
      return {};
    };
    // An empty probe counts as not WSL, so xdg-open is the first launcher tried.
    options.probe = [] { return WslProbe{}; };
    options.bus_address = [] { return std::string("unix:path=/nonexistent"); };
    plugin_ = std::make_unique<OpenerPlugin>(std::move(options));
  }
  std::optional<wendro::ipc::Answer> open(const nlohmann::json& args,
                                          const std::string& page = "https://kestrow.cloud/app") {
    auto& access = app_.access();
    // The grants come from the rules loaded in SetUp for this window and page, so the scope under
    // test is the program's own. If none are admitted, the test records a failure and the call
    // goes on with an empty list.
    auto grants =
        access.admitted_grants("plugin:opener|open_url", "main", "main", access.call_origin(page));
    EXPECT_TRUE(grants.has_value());
    wendro::test::PluginCall result;
    wendro::ipc::CommandCall call;
    call.command = "open_url";
    call.args = args;
    call.window_label = call.webview_label = "main";
    call.grants = grants.value_or(std::vector<wendro::acl::CommandGrant>{});
    // The resolver keeps its own copy of the slot pointer, since the answer may come after
    // handle() has returned; wait_answer() waits for it.
    call.resolver = wendro::ipc::Resolver([slot = result.slot](wendro::ipc::Answer a) {
      std::lock_guard lock(slot->mutex);
      slot->answer = std::move(a);
      slot->filled.notify_all();
    });
    EXPECT_TRUE(plugin_->handle(call, app_));
    return result.wait_answer();
  }
  std::vector<std::vector<std::string>> started() {
    std::lock_guard lock(mutex_);
    return started_;
  }

  wendro::test::FakeAppHandle app_;
  std::unique_ptr<OpenerPlugin> plugin_;
  std::mutex mutex_;
  std::vector<std::vector<std::string>> started_;
};

TEST_F(OpenUrlTest, Scope) {
  struct Case {
    std::string url;
    std::optional<std::string> with;
    bool allowed;
  } cases[] = {
      {"https://example.com/a/b?c=d#e", std::nullopt, true},
      {"http://example.com", std::nullopt, true},
      {"mailto:someone@example.com", std::nullopt, true},
      {"tel:+3100000000", std::nullopt, true},
      {"https://example.com/", std::string("firefox"), false},  // no entry names a program
      {"file:///etc/passwd", std::nullopt, false},
      {"javascript:alert(1)", std::nullopt, false},
      {"HTTPS://example.com/", std::nullopt, false},  // the comparison is case-sensitive
      {"ftp://example.com/", std::nullopt, false},
      {"", std::nullopt, false},
      {"https://" + std::string(1 << 20, 'a'), std::nullopt, false},  // far too long
      // The longest URL handed on is 32 KiB.
      {"https://example.com/" + std::string(32768 - 20, 'a'), std::nullopt, true},
      {"https://example.com/" + std::string(32769 - 20, 'a'), std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url.substr(0, 60) + " (" + std::to_string(c.url.size()) + " bytes)");
    started_.clear();
    nlohmann::json args = {{"url", c.url}};
    if (c.with) args["with"] = *c.with;
    auto answer = open(args);
    if (c.allowed) {
      EXPECT_TRUE(wendro::test::ok_value(answer).is_null());
      ASSERT_EQ(started().size(), 1u);
      EXPECT_EQ(started()[0], (std::vector<std::string>{"xdg-open", c.url}));
    } else {
      EXPECT_EQ(wendro::test::error_text(answer),
                "Not allowed to open url " + c.url + (c.with ? " with " + *c.with : ""));
      EXPECT_TRUE(started().empty());
    }
  }
}

TEST_F(OpenUrlTest, Arguments) {
  EXPECT_EQ(wendro::test::error_text(open({{"with", "x"}})),
            "invalid args `url` for command `open_url`: command open_url missing required key url");
  EXPECT_EQ(
      wendro::test::error_text(open({{"url", 5}})),
      "invalid args `url` for command `open_url`: invalid type: integer `5`, expected a string");
  EXPECT_TRUE(started().empty());
}

// reveal_item_in_dir against stand-in services on a private session bus.
class RevealTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kestrow-reveal-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    gchar* out = nullptr;
    // The daemon prints its address and then its process id on standard output, a line each. With
    // --fork the launched process ends once the daemon runs, so g_spawn_sync returns.
    const gchar* argv[] = {"dbus-daemon",       "--session",     "--fork",
                           "--print-address=1", "--print-pid=1", nullptr};
    ASSERT_TRUE(g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_SEARCH_PATH,
                             nullptr, nullptr, &out, nullptr, nullptr, nullptr));
    std::string text = out;
    g_free(out);
    address_ = text.substr(0, text.find('\n'));
    daemon_ = static_cast<pid_t>(std::stol(text.substr(text.find('\n') + 1)));
    OpenerPlugin::Options options;
    options.start = [](const std::vector<std::string>&) { return wendro::Status{}; };
    options.bus_address = [this] { return address_; };
    plugin_ = std::make_unique<OpenerPlugin>(std::move(options));
  }
  void TearDown() override {
    // The services are direct children and have to be reaped. The daemon forked itself away, so it
    // is only signalled.
    for (pid_t pid : services_) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
    // The guard matters when SetUp failed early: kill with 0 would signal the test's whole process
    // group.
    if (daemon_ > 0) kill(daemon_, SIGTERM);
    fs::remove_all(dir_);
  }
  // Starts the stand-in `kind` on the private bus and waits until it owns its name.
  pid_t start_service(const std::string& kind) {
    int out[2];
    EXPECT_EQ(pipe(out), 0);
    const std::string record = dir_ + "/" + kind + ".record";
    const pid_t pid = fork();
    if (pid == 0) {
      dup2(out[1], 1);
      setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
      execl(DBUS_STAND_IN, DBUS_STAND_IN, kind.c_str(), record.c_str(), nullptr);
      // Reached only if execl failed. _exit ends the child without running the exit handlers it
      // inherited from the test program.
      _exit(127);
    }
    // With the parent's copy closed, a child that dies early gives the read below an end of file
    // instead of blocking it for good.
    close(out[1]);
    char ready[6] = {};
    EXPECT_EQ(read(out[0], ready, 5), 5);
    EXPECT_STREQ(ready, "ready");
    close(out[0]);
    services_.push_back(pid);
    return pid;
  }
  void stop_service(pid_t pid) {
    kill(pid, SIGTERM);
    // Waits until the process has ended, since the next step counts on the service being absent.
    // Dropping the id from the list keeps TearDown from signalling a number that may belong to
    // another process by then.
    waitpid(pid, nullptr, 0);
    std::erase(services_, pid);
  }
  std::optional<wendro::ipc::Answer> reveal(const nlohmann::json& paths) {
    return wendro::test::call_plugin(*plugin_, app_, "reveal_item_in_dir",
                                     nlohmann::json{{"paths", paths}})
        .wait_answer(30s);
  }

  std::string dir_, address_;
  pid_t daemon_ = 0;
  std::vector<pid_t> services_;
  wendro::test::FakeAppHandle app_;
  std::unique_ptr<OpenerPlugin> plugin_;
};

TEST_F(RevealTest, FileManagerThenPortalThenNeither) {
  fs::create_directories(dir_ + "/my files");
  std::ofstream(dir_ + "/my files/a.txt") << "a";
  fs::create_symlink(dir_ + "/my files/a.txt", dir_ + "/link");

  const pid_t file_manager = start_service("file-manager");
  EXPECT_TRUE(wendro::test::ok_value(reveal({dir_ + "/link", dir_ + "/my files"})).is_null());
  // Canonical paths (the link followed), percent-encoded, and an empty start-up id.
  EXPECT_EQ(
      read_file(dir_ + "/file-manager.record"),
      "ShowItems file://" + dir_ + "/my%20files/a.txt file://" + dir_ + "/my%20files startup=[]\n");

  stop_service(file_manager);
  start_service("portal");
  EXPECT_TRUE(wendro::test::ok_value(reveal({dir_ + "/link", dir_ + "/my files"})).is_null());
  // The portal is asked about the first item only, by descriptor.
  EXPECT_EQ(read_file(dir_ + "/portal.record"),
            "OpenDirectory " + dir_ + "/my files/a.txt parent=[]\n");

  // The file manager has already left the list, so the last entry is the portal. With both gone,
  // the error has to name the last service tried.
  stop_service(services_.back());
  const std::string error = wendro::test::error_text(reveal({dir_ + "/link"}));
  EXPECT_NE(error.find("org.freedesktop.portal.Desktop"), std::string::npos) << error;
}

TEST_F(RevealTest, AMissingPathFailsBeforeAnyBusCall) {
  start_service("file-manager");
  // The first path exists, so the call must check both paths before it acts: showing the good one
  // alone would leave a record.
  EXPECT_EQ(wendro::test::error_text(reveal({dir_, dir_ + "/missing"})),
            "No such file or directory (os error 2)");
  EXPECT_FALSE(fs::exists(dir_ + "/file-manager.record"));
  EXPECT_EQ(wendro::test::error_text(reveal("not a list")),
            "invalid args `paths` for command `reveal_item_in_dir`: invalid type: string \"not a "
            "list\", expected a sequence");
}

}  // namespace
