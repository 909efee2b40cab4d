// The plug-in on a private session bus. The first instance lives in the test process;
// second launches are real processes (the launcher next to this test).
#include <fcntl.h>
#include <gio/gio.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/fake_app_handle.h"
#include "wendro/core/handle.h"
#include "wendro/plugins/single_instance/single_instance_plugin.h"

namespace wendro::plugins {
namespace {

using namespace std::chrono_literals;

// Shared by the plug-ins in this process and the launcher, which gets it through its environment;
// both sides must use the same one to meet on the same bus name.
constexpr const char* kIdentifier = "org.wendro.test.rms";

// A running bus: the address clients connect to and the process to stop. A pid of 0 means there is
// none.
struct Daemon {
  std::string address;
  pid_t pid = 0;
};

// Starts a private session bus; `listen` overrides where it listens.
std::optional<Daemon> start_daemon(const std::optional<std::string>& listen = std::nullopt) {
  // With --fork the command returns once the bus runs in the background, having printed the
  // address on one line and the pid on the next.
  std::vector<std::string> args = {"dbus-daemon", "--session", "--fork", "--print-address=1",
                                   "--print-pid=1"};
  if (listen) args.push_back("--address=" + *listen);
  // These pointers lead into the strings of args, which must not change from here until the
  // process has been started.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  gchar* out = nullptr;
  gint status = 0;
  if (!g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out,
                    nullptr, &status, nullptr))
    return std::nullopt;
  GCharPtr owned(out);
  std::string text = out ? out : "";
  auto newline = text.find('\n');
  // Without a complete first line the daemon gave no usable address, which counts as not started.
  if (newline == std::string::npos) return std::nullopt;
  Daemon d;
  d.address = text.substr(0, newline);
  // Reads the digits of the second line and stops at its newline.
  d.pid = static_cast<pid_t>(std::stol(text.substr(newline + 1)));
  return d;
}

void stop_daemon(const Daemon& d) {
  // The test matters: kill with pid 0 would signal the test's own process group.
  if (d.pid > 0) kill(d.pid, SIGTERM);
}

// What a finished launcher process left behind: its status and all it wrote.
struct Launch {
  int exit_status = -1;  // -1 when the process did not end normally
  std::string out;
  std::string err;
};

// How to start the launcher; an empty cwd keeps the test's own directory.
struct LaunchOptions {
  std::vector<std::string> args;  // after the program's own name
  std::vector<std::pair<std::string, std::optional<std::string>>> env;  // nullopt: unset
  std::string cwd;
  bool remove_cwd = false;  // the directory is deleted after the child entered it
};

// Reads until all write ends are closed, then closes fd, so the caller must not use it again.
std::string read_all(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  close(fd);
  return text;
}

// Runs the launcher and returns only after it has ended. Arguments and environment are prepared
// before the fork, which leaves the child with little more than plain system calls; that matters
// because the test process has other threads.
Launch launch(const LaunchOptions& options) {
  // The launcher's path is also its argv[0], so it comes first in the arguments the first instance
  // receives.
  std::vector<std::string> args = {SINGLE_INSTANCE_LAUNCHER};
  args.insert(args.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  // Each setenv or unsetenv may move the array, so its result replaces the old pointer. The owner
  // below takes it only after the last change.
  gchar** environ_copy = g_get_environ();
  environ_copy = g_environ_setenv(environ_copy, "SINGLE_INSTANCE_TEST_ID", kIdentifier, TRUE);
  for (const auto& [name, value] : options.env)
    environ_copy = value ? g_environ_setenv(environ_copy, name.c_str(), value->c_str(), TRUE)
                         : g_environ_unsetenv(environ_copy, name.c_str());
  CHandle<gchar*, g_strfreev> envp(environ_copy);

  int out[2], err[2];
  // Close-on-exec keeps these ends out of a launcher started by another thread at the same moment,
  // which would hold them open and delay the end of the output. The copies made by dup2 do not
  // carry the flag.
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return {};
  const char* cwd = options.cwd.empty() ? nullptr : options.cwd.c_str();
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(err[1], 2);
    // Statuses 120, 121 and 127 are ones the launcher does not return itself, so a failed
    // preparation can be told from its results.
    if (cwd && chdir(cwd) != 0) _exit(120);
    // The child removes the directory it stands in, and the launcher starts with a working
    // directory that no longer has a path.
    if (cwd && options.remove_cwd && rmdir(cwd) != 0) _exit(121);
    execve(argv[0], argv.data(), envp.get());
    _exit(127);
  }
  // The parent has to drop its write ends, or read_all would wait for ever for the end of the
  // output.
  close(out[1]);
  close(err[1]);
  Launch result;
  result.out = read_all(out[0]);
  result.err = read_all(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // A launcher killed by a signal keeps the initial -1.
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  return result;
}

// What the first instance's callback saw.
struct Handover {
  std::vector<std::string> argv;
  std::string cwd;
  std::thread::id thread;
};

// Collects the calls made to a plug-in's callback, which arrive on another thread. The callback
// holds a pointer to the recorder, so the recorder must outlive the plug-in; the tests keep it in
// the fixture and the plug-in in the test body.
class Recorder {
 public:
  SingleInstancePlugin::Callback callback() {
    return [this](app::AppHandle&, std::vector<std::string> argv, std::string cwd) {
      std::lock_guard lock(mutex_);
      seen_.push_back({std::move(argv), std::move(cwd), std::this_thread::get_id()});
      changed_.notify_all();
    };
  }
  // Waits up to 10 s and then returns whatever has come, possibly fewer than count, so the caller
  // has to check the size.
  std::vector<Handover> wait_for(size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, 10s, [&] { return seen_.size() >= count; });
    return seen_;
  }
  std::vector<Handover> seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Handover> seen_;
};

// Sets or unsets an environment variable for the length of a scope and then puts the old state
// back, including having been unset. The change holds for the whole process and is inherited by
// launchers started meanwhile.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    // Copied before the change, since setenv may invalidate the text that getenv returned.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      setenv(name, value->c_str(), 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name must outlive this object; string literals do.
  const char* name_;
  std::optional<std::string> old_;
};

// Creates an empty directory with a unique name, or returns an empty string on failure. mkdtemp
// replaces the six X in the string's own buffer.
std::string make_temp_dir() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "single-instance-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return {};
  return pattern;
}

// Gives each test a bus of its own and points the environment at it, so that plug-ins in this
// process and launchers started from it meet there and the user's session stays out of it.
class SingleInstanceOnPrivateBus : public ::testing::Test {
 protected:
  void SetUp() override {
    auto d = start_daemon();
    ASSERT_TRUE(d) << "dbus-daemon did not start";
    daemon_ = *d;
    env_.emplace("DBUS_SESSION_BUS_ADDRESS", daemon_.address);
  }
  void TearDown() override {
    // Also runs when SetUp failed; daemon_ then still has pid 0 and nothing is stopped.
    env_.reset();
    stop_daemon(daemon_);
  }

  // A separate client connection for asking the bus directly.
  GObjectPtr<GDBusConnection> client() {
    // Opens a new connection instead of a shared one, so that questions to the bus do not pass
    // through the plug-in's connection. The bus flag makes it register with the bus, which is
    // needed before other calls.
    return GObjectPtr<GDBusConnection>::adopt(g_dbus_connection_new_for_address_sync(
        daemon_.address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr));
  }

  // Asks the bus itself instead of trusting the plug-in's own view; a bus that cannot be reached
  // also gives false.
  bool name_has_owner(const std::string& name) {
    auto bus = client();
    if (!bus) return false;
    GVariant* reply = g_dbus_connection_call_sync(
        bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (!reply) return false;
    // Must be a gboolean: g_variant_get writes a whole int, more than a bool has room for.
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned;
  }

  Daemon daemon_;
  std::optional<ScopedEnv> env_;
  test::FakeAppHandle app_{std::set<std::string>{}};
  Recorder recorder_;
};

// Asks the first instance over the bus to describe its object, then checks the interface that a
// second launch relies on: one method taking argv and cwd and returning nothing.
TEST_F(SingleInstanceOnPrivateBus, FirstLaunchOwnsTheNameAndExportsTheMethod) {
  SingleInstancePlugin plugin(kIdentifier, recorder_.callback());
  EXPECT_EQ(plugin.name(), "single-instance");
  ASSERT_TRUE(plugin.setup(app_, nullptr).ok());
  EXPECT_TRUE(plugin.owns_name());
  EXPECT_TRUE(name_has_owner("org.wendro.test.rms.SingleInstance"));

  auto bus = client();
  ASSERT_TRUE(bus);
  GVariant* reply = g_dbus_connection_call_sync(
      bus.get(), "org.wendro.test.rms.SingleInstance", "/org/wendro/test/rms/SingleInstance",
      "org.freedesktop.DBus.Introspectable", "Introspect", nullptr, G_VARIANT_TYPE("(s)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  ASSERT_NE(reply, nullptr);
  const gchar* xml = nullptr;
  // The & borrows the text from reply, so reply may be released only after the XML has been
  // parsed.
  g_variant_get(reply, "(&s)", &xml);
  CHandle<GDBusNodeInfo, g_dbus_node_info_unref> node(g_dbus_node_info_new_for_xml(xml, nullptr));
  g_variant_unref(reply);
  ASSERT_TRUE(node);
  GDBusInterfaceInfo* iface =
      g_dbus_node_info_lookup_interface(node.get(), "org.SingleInstance.DBus");
  ASSERT_NE(iface, nullptr);
  GDBusMethodInfo* method = g_dbus_interface_info_lookup_method(iface, "ExecuteCallback");
  ASSERT_NE(method, nullptr);
  ASSERT_NE(method->in_args[0], nullptr);
  ASSERT_NE(method->in_args[1], nullptr);
  // The argument list ends with a null pointer, so a null third place means exactly two arguments.
  EXPECT_EQ(method->in_args[2], nullptr);
  EXPECT_STREQ(method->in_args[0]->name, "argv");
  EXPECT_STREQ(method->in_args[0]->signature, "as");
  EXPECT_STREQ(method->in_args[1]->name, "cwd");
  EXPECT_STREQ(method->in_args[1]->signature, "s");
  EXPECT_EQ(method->out_args[0], nullptr);
  EXPECT_EQ(iface->properties[0], nullptr);
  EXPECT_EQ(iface->signals[0], nullptr);
}

TEST_F(SingleInstanceOnPrivateBus, SecondLaunchHandsOverArgvAndCwdAndExitsZero) {
  SingleInstancePlugin plugin(kIdentifier, recorder_.callback());
  ASSERT_TRUE(plugin.setup(app_, nullptr).ok());
  ASSERT_TRUE(plugin.owns_name());

  std::string dir = make_temp_dir();
  // The directory is entered by one path but reported with symbolic links resolved, so the
  // expected value is resolved too. realpath allocates its result, hence the free.
  char* real = realpath(dir.c_str(), nullptr);
  std::string real_dir = real ? real : dir;
  free(real);

  // Awkward arguments on purpose: one with a space, one empty, and one with a byte that is not
  // UTF-8, which must arrive as the three-byte replacement character.
  Launch second = launch({{"--autostarted", "with space", "", "bad\xff"}, {}, dir, false});
  EXPECT_EQ(second.exit_status, 0) << second.out << second.err;
  // The launcher prints only after set-up returns, so empty output shows that it ended inside.
  EXPECT_EQ(second.out, "") << "the second launch went on past set-up";
  EXPECT_EQ(second.err, "");

  auto seen = recorder_.seen();  // the reply came after the callback
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].argv, (std::vector<std::string>{SINGLE_INSTANCE_LAUNCHER, "--autostarted",
                                                    "with space", "", "bad\xEF\xBF\xBD"}));
  EXPECT_EQ(seen[0].cwd, real_dir);
  EXPECT_NE(seen[0].thread, std::this_thread::get_id()) << "the call ran on the setting-up thread";
  rmdir(dir.c_str());
}

TEST_F(SingleInstanceOnPrivateBus, DeletedWorkingDirectoryIsSentEmpty) {
  SingleInstancePlugin plugin(kIdentifier, recorder_.callback());
  ASSERT_TRUE(plugin.setup(app_, nullptr).ok());
  std::string dir = make_temp_dir();
  // The launch removes the directory itself, so there is nothing to clean up here.
  Launch second = launch({{}, {}, dir, true});
  EXPECT_EQ(second.exit_status, 0) << second.out << second.err;
  auto seen = recorder_.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].argv, (std::vector<std::string>{SINGLE_INSTANCE_LAUNCHER}));
  EXPECT_EQ(seen[0].cwd, "");
}

TEST_F(SingleInstanceOnPrivateBus, TwoLaunchesAtOnceBothHandOver) {
  SingleInstancePlugin plugin(kIdentifier, recorder_.callback());
  ASSERT_TRUE(plugin.setup(app_, nullptr).ok());
  // Each launch blocks until its process ends, so two threads are needed to have them overlap.
  auto a = std::async(std::launch::async, [] { return launch({{"a"}, {}, "/", false}); });
  auto b = std::async(std::launch::async, [] { return launch({{"b"}, {}, "/", false}); });
  EXPECT_EQ(a.get().exit_status, 0);
  EXPECT_EQ(b.get().exit_status, 0);
  auto seen = recorder_.wait_for(2);
  ASSERT_EQ(seen.size(), 2u);
  // Either launch may arrive first, so the last arguments are compared as a set.
  std::set<std::string> last_args = {seen[0].argv.back(), seen[1].argv.back()};
  EXPECT_EQ(last_args, (std::set<std::string>{"a", "b"}));
  EXPECT_EQ(seen[0].cwd, "/");
}

TEST_F(SingleInstanceOnPrivateBus, OtherCallsGetStandardErrorsAndNeverReachTheCallback) {
  SingleInstancePlugin plugin(kIdentifier, recorder_.callback());
  ASSERT_TRUE(plugin.setup(app_, nullptr).ok());
  auto bus = client();
  ASSERT_TRUE(bus);
  struct Case {
    const char* path;
    const char* interface_name;
    const char* member;
    // Created with a floating reference that the call takes over, so each body serves for one call
    // and is not released here.
    GVariant* body;
    GDBusError expected;
  };
  // The first two rows reach the right method with a missing argument or with the two swapped. The
  // other three send a valid body but get the method, the interface or the path wrong, one at a
  // time.
  Case cases[] = {
      {"/org/wendro/test/rms/SingleInstance", "org.SingleInstance.DBus", "ExecuteCallback",
       g_variant_new("(s)", "x"), G_DBUS_ERROR_INVALID_ARGS},
      {"/org/wendro/test/rms/SingleInstance", "org.SingleInstance.DBus", "ExecuteCallback",
       g_variant_new("(sas)", "x", nullptr), G_DBUS_ERROR_INVALID_ARGS},
      {"/org/wendro/test/rms/SingleInstance", "org.SingleInstance.DBus", "Other",
       g_variant_new("(ass)", nullptr, "/"), G_DBUS_ERROR_UNKNOWN_METHOD},
      {"/org/wendro/test/rms/SingleInstance", "org.Other", "ExecuteCallback",
       g_variant_new("(ass)", nullptr, "/"), G_DBUS_ERROR_UNKNOWN_METHOD},
      {"/org/wendro/test/rms/Elsewhere", "org.SingleInstance.DBus", "ExecuteCallback",
       g_variant_new("(ass)", nullptr, "/"), G_DBUS_ERROR_UNKNOWN_METHOD},
  };
  for (const Case& c : cases) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus.get(), plugin.bus_name().c_str(), c.path,
                                                  c.interface_name, c.member, c.body, nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    GErrorPtr owned(error);
    EXPECT_EQ(reply, nullptr) << c.member;
    if (reply) g_variant_unref(reply);
    ASSERT_NE(error, nullptr);
    // Unknown interface or object may come back as UnknownInterface/UnknownObject on
    // newer buses; all are the standard "unknown" family.
    if (c.expected == G_DBUS_ERROR_UNKNOWN_METHOD)
      EXPECT_TRUE(g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD) ||
                  g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_INTERFACE) ||
                  g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT))
          << c.path << " " << c.interface_name << "." << c.member << ": " << error->message;
    else
      EXPECT_TRUE(g_error_matches(error, G_DBUS_ERROR, c.expected)) << error->message;
  }
  // None of the five calls may have got as far as the callback.
  EXPECT_TRUE(recorder_.seen().empty());
}

// The name must become free in two ways: through the exit hook while the plug-in object still
// exists, and through its destruction without the hook. A launcher started afterwards shows which
// by printing "owner".
TEST_F(SingleInstanceOnPrivateBus, NameIsFreeForTheNextLaunchOnceReleasedOrGone) {
  {
    SingleInstancePlugin first(kIdentifier, recorder_.callback());
    ASSERT_TRUE(first.setup(app_, nullptr).ok());
    ASSERT_TRUE(first.owns_name());
    EXPECT_EQ(launch({{}, {}, "/", false}).exit_status, 0) << "handed over while owned";

    first.on_exit();
    EXPECT_FALSE(name_has_owner(first.bus_name()));
    Launch next = launch({{}, {}, "/", false});
    // Status 3 means the launcher went on past set-up; having ended, it also frees the name for
    // the next part.
    EXPECT_EQ(next.exit_status, 3);
    EXPECT_EQ(next.out, "owner\n");
  }
  // A first instance that ends without the exit hook: the bus frees the name with the
  // connection.
  {
    // Left to its destructor at the end of this block, with no call to on_exit.
    SingleInstancePlugin first(kIdentifier, recorder_.callback());
    ASSERT_TRUE(first.setup(app_, nullptr).ok());
    ASSERT_TRUE(first.owns_name());
  }
  Launch next = launch({{}, {}, "/", false});
  EXPECT_EQ(next.out, "owner\n");
  // on_exit of a process that never owned anything does nothing.
  SingleInstancePlugin idle(kIdentifier, recorder_.callback());
  idle.on_exit();
}

TEST_F(SingleInstanceOnPrivateBus, RuntimeDirectoryBusIsUsedWithoutAnAddress) {
  std::string dir = make_temp_dir();
  // Listens where the plug-in looks when it has only a runtime directory: the file bus inside it.
  auto bus = start_daemon("unix:path=" + dir + "/bus");
  ASSERT_TRUE(bus);
  // Hides the address set by the fixture until the test ends; otherwise it would take precedence
  // over the runtime directory.
  ScopedEnv no_address("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
  ScopedEnv runtime_dir("XDG_RUNTIME_DIR", dir);
  {
    SingleInstancePlugin first(kIdentifier, recorder_.callback());
    ASSERT_TRUE(first.setup(app_, nullptr).ok());
    EXPECT_TRUE(first.owns_name());
    Launch second = launch({{"x"},
                            {{"DBUS_SESSION_BUS_ADDRESS", std::nullopt}, {"XDG_RUNTIME_DIR", dir}},
                            "/",
                            false});
    EXPECT_EQ(second.exit_status, 0);
    EXPECT_EQ(recorder_.seen().size(), 1u);
  }
  // The fixture's own bus saw nothing of it.
  EXPECT_FALSE(name_has_owner("org.wendro.test.rms.SingleInstance"));
  stop_daemon(*bus);
  // The socket has to go first, since rmdir removes only empty directories.
  unlink((dir + "/bus").c_str());
  rmdir(dir.c_str());
}

// Without a reachable bus the program must still start: set-up succeeds, the name is not owned,
// and nothing is written to standard error.
TEST(SingleInstanceWithoutBus, RunsUnprotectedAndSilent) {
  const char* addresses[] = {"unix:path=/nonexistent", "not a bus address", ""};
  for (const char* address : addresses) {
    // Two launches: neither finds anybody to hand over to, both run on their own.
    for (int i = 0; i < 2; ++i) {
      Launch l = launch({{}, {{"DBUS_SESSION_BUS_ADDRESS", address}}, "/", false});
      // Status 0 would mean that the launch handed over to somebody; 3 says it carried on by
      // itself.
      EXPECT_EQ(l.exit_status, 3) << address;
      EXPECT_EQ(l.out, "unprotected\n") << address;
      EXPECT_EQ(l.err, "") << address;
    }
  }
  // No address and a runtime directory without a bus socket.
  std::string dir = make_temp_dir();
  Launch l = launch(
      {{}, {{"DBUS_SESSION_BUS_ADDRESS", std::nullopt}, {"XDG_RUNTIME_DIR", dir}}, "/", false});
  EXPECT_EQ(l.out, "unprotected\n");
  EXPECT_EQ(l.err, "");
  rmdir(dir.c_str());

  // The same inside this process, where the plug-in can be asked directly.
  ScopedEnv unreachable("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
  test::FakeAppHandle app(std::set<std::string>{});
  SingleInstancePlugin plugin(kIdentifier, nullptr);
  EXPECT_TRUE(plugin.setup(app, nullptr).ok());
  EXPECT_FALSE(plugin.owns_name());
  // The exit hook must also cope with a set-up that never got a connection.
  plugin.on_exit();
}

}  // namespace
}  // namespace wendro::plugins
