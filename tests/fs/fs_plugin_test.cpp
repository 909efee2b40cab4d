/*
 * Runs the file-system plug-in against a temporary tree, with the access tables the program itself
 * builds. A call first obtains its grants from the access control for a command, window and
 * origin; the plug-in then judges the path by them and answers through a resolver, on which the
 * test waits. Tests steer the outcome through two pieces of shared state, the variable map and the
 * list of dropped paths. Refusals are compared with their exact text, and files are read directly
 * from the tree where damage must be ruled out.
 */
#include "wendro/plugins/fs/fs_plugin.h"

#include <gtest/gtest.h>

#include <map>

#include "context/capability_tables.h"
#include "context/permission_catalogue.h"
#include "tests/fs/fs_fixture.h"
#include "tests/support/fake_app_handle.h"
#include "tests/support/plugin_call.h"
#include "wendro/acl/access_control.h"
#include "wendro/runtime/task_pool.h"

namespace wendro::plugins::fs {
namespace {

using nlohmann::json;

// The plug-in with the program's own tables: the global scope "fs" and the grants that
// the access check hands over with each call.
class FsPluginTest : public ::testing::Test {
 protected:
  FsPluginTest() {
    auto tables = kestrow::build_capability_tables(kestrow::build_permission_catalogue(),
                                                   "https://kestrow.cloud/*");
    // The states are derived while `tables` is still whole; the next statement moves it away.
    auto states = kestrow::build_scope_states(tables);
    access_ = std::make_shared<acl::AccessControl>(std::move(tables), std::move(states), false,
                                                   *url::parse_url("wendro://localhost"));
    // HOME points outside the tree, so a path can match the tree only through the two XDG
    // variables.
    vars_ = {{"HOME", "/nonexistent-home"},
             {"XDG_DATA_HOME", tree_.path("data")},
             {"XDG_CONFIG_HOME", tree_.path("config")}};
    // The lookup captures the fixture and reads `vars_` each time it is asked, so a test can
    // change a variable after construction and see whether the plug-in notices.
    plugin_.emplace("app", app::Environment(
                               [this](const std::string& name) -> std::optional<std::string> {
                                 auto it = vars_.find(name);
                                 if (it == vars_.end()) return std::nullopt;
                                 return it->second;
                               },
                               [] { return std::nullopt; }));
    app_.set_tasks(&tasks_);
    app_.set_access(access_);
    app_.set_dropped_paths(dropped_);
  }

  // Sends one command from the window "main" and waits for its answer. The command goes to the
  // plug-in bare, but the access control knows it with its prefix: "exists" is looked up as
  // "plugin:fs|exists".
  std::optional<ipc::Answer> call(const std::string& command, json args,
                                  const std::string& origin = "https://kestrow.cloud/login") {
    test::PluginCall result;
    ipc::CommandCall c;
    c.command = command;
    c.args = std::move(args);
    c.window_label = c.webview_label = "main";
    auto grants = access_->admitted_grants("plugin:fs|" + command, "main", "main",
                                           access_->call_origin(origin));
    EXPECT_TRUE(grants.has_value()) << command;
    // A command that is not admitted has already failed the test above; the empty list merely lets
    // the call go on without dereferencing an empty optional.
    c.grants = grants.value_or(std::vector<acl::CommandGrant>{});
    // The resolver holds its own copy of the slot handle, not a reference to the local `result`.
    // The answer is stored under the mutex before the waiter is notified, so it is never seen half
    // written.
    c.resolver = ipc::Resolver([slot = result.slot](ipc::Answer a) {
      std::lock_guard lock(slot->mutex);
      slot->answer = std::move(a);
      slot->filled.notify_all();
    });
    EXPECT_TRUE(plugin_->handle(c, app_));
    return result.wait_answer();
  }

  // Destruction runs in reverse order: `app_` goes before the task pool it points to, the pool
  // before the plug-in, and the variables the plug-in's lookup reads go after it.
  test::FsTree tree_;
  std::map<std::string, std::string> vars_;
  std::shared_ptr<acl::AccessControl> access_;
  std::optional<FsPlugin> plugin_;
  runtime::TaskPool tasks_{2};
  test::FakeAppHandle app_;
  std::shared_ptr<event::DroppedPaths> dropped_ = std::make_shared<event::DroppedPaths>();
};

TEST_F(FsPluginTest, TheTablesAdmitTheDataAndDesktopDirectoriesBothOrigins) {
  for (const char* origin : {"https://kestrow.cloud/login", "wendro://localhost/index.html"}) {
    EXPECT_EQ(test::ok_value(call("exists", {{"path", tree_.app() + "/file.txt"}}, origin)), true);
    // Nothing exists at desk/none, but the path is in scope, so the answer is a plain false and
    // not a refusal.
    EXPECT_EQ(test::ok_value(call("exists", {{"path", tree_.path("desk/none")}}, origin)), false);
    // This file does exist inside an admitted directory; it is still refused, and the error
    // repeats the path as given.
    EXPECT_EQ(test::error_text(call("exists", {{"path", tree_.app() + "/.hidden"}}, origin)),
              "forbidden path: " + tree_.app() + "/.hidden");
    EXPECT_EQ(test::error_text(call("exists", {{"path", tree_.path("outside/secret")}}, origin)),
              "forbidden path: " + tree_.path("outside/secret"));
  }
  EXPECT_EQ(test::ok_value(call("exists", {{"path", "file.txt"}, {"options", {{"baseDir", 14}}}})),
            true);
}

TEST_F(FsPluginTest, VariablesAreResolvedOnceAndDropsGrowTheScope) {
  // This call comes before the variable changes, so the scope has been converted with the old
  // value by then.
  ASSERT_EQ(test::ok_value(call("exists", {{"path", tree_.app()}})), true);
  // Later changes of the environment are not seen by the converted scope.
  vars_["XDG_DATA_HOME"] = tree_.path("outside");
  EXPECT_EQ(test::ok_value(call("exists", {{"path", tree_.app()}})), true);
  // With the new value, outside/app would be the application data directory and "exists" would
  // answer false successfully; a failed call therefore shows that the old value still counts.
  EXPECT_FALSE(call("exists", {{"path", tree_.path("outside/app")}})->ok);

  const std::string dropped = tree_.path("outside/dropped.txt");
  EXPECT_FALSE(call("read_file", {{"path", dropped}})->ok);
  // The fixture gave this same object to `app_`, so the addition reaches the plug-in without
  // further wiring. The refused read just before proves that the drop is what opens the file.
  dropped_->add(dropped);
  auto read = call("read_file", {{"path", dropped}});
  ASSERT_TRUE(read && read->ok) << test::error_text(read);
  // A dropped file opens only itself: its neighbour in the same directory stays refused.
  EXPECT_FALSE(call("read_file", {{"path", tree_.path("outside/next.txt")}})->ok);
}

// The web view's stores and the log directory sit inside the application data directory;
// no command reaches them, by any road, while the files beside them work as before.
TEST_F(FsPluginTest, TheWebViewsStoresAndTheLogsAreNeverReached) {
  namespace fs = std::filesystem;
  fs::create_directories(tree_.path("data/app/webview/storage"));
  fs::create_directories(tree_.path("data/app/logs"));
  tree_.write("data/app/webview/cookies.sqlite", "session=1");
  tree_.write("data/app/logs/Kestrow RMS.log", "a line");
  // The link lies in the admitted desktop directory, so its own path looks fine; only following it
  // reveals the logs.
  fs::create_symlink(tree_.path("data/app/logs"), tree_.path("desk/to-logs"));
  dropped_->add(tree_.app());  // a drop does not open them either
  const std::string app = tree_.app();
  const std::string cookies = app + "/webview/cookies.sqlite";
  const std::string log = app + "/logs/Kestrow RMS.log";
  struct Case {
    const char* command;
    json args;
    std::string refused;
  };
  // For commands with two paths, `refused` names the one at fault: copying the cookies to the
  // desktop names the source, copying file.txt over the log names the target. The link case
  // expects the link's path, not the directory behind it.
  const Case cases[] = {
      {"read_file", {{"path", cookies}}, cookies},
      {"read_text_file", {{"path", log}}, log},
      {"read_dir", {{"path", app + "/webview"}}, app + "/webview"},
      {"read_dir", {{"path", app + "/webview/storage"}}, app + "/webview/storage"},
      {"read_dir", {{"path", tree_.path("desk/to-logs")}}, tree_.path("desk/to-logs")},
      {"exists", {{"path", app + "/logs"}}, app + "/logs"},
      {"stat", {{"path", log}}, log},
      {"write_file", {{"path", log}, {"data", {1}}}, log},
      {"write_text_file", {{"path", app + "/webview/new"}, {"data", "x"}}, app + "/webview/new"},
      {"mkdir", {{"path", app + "/logs/more"}}, app + "/logs/more"},
      {"remove", {{"path", cookies}}, cookies},
      {"remove", {{"path", app}, {"options", {{"recursive", true}}}}, ""},  // refused as a whole
      {"copy_file", {{"fromPath", cookies}, {"toPath", tree_.path("desk/c")}}, cookies},
      {"copy_file", {{"fromPath", app + "/file.txt"}, {"toPath", log}}, log},
      {"rename", {{"oldPath", app + "/file.txt"}, {"newPath", app + "/logs/f"}}, app + "/logs/f"},
      // Moving the data directory would take the stores along.
      {"rename", {{"oldPath", app}, {"newPath", tree_.path("desk/app")}}, app},
      {"open", {{"path", cookies}, {"options", {{"read", true}}}}, cookies},
  };
  for (const Case& c : cases) {
    // The parentheses make a std::string first; without them two character pointers would be
    // added, which does not compile.
    SCOPED_TRACE(c.command + (" " + c.args.dump()));
    auto answer = call(c.command, c.args);
    const std::string error = test::error_text(answer);
    if (c.refused.empty()) {
      // A recursive remove names the first refused entry it meets, whichever that is.
      EXPECT_EQ(error.rfind("forbidden path: " + app + "/", 0), 0u) << error;
    } else {
      EXPECT_EQ(error, "forbidden path: " + c.refused);
    }
  }
  // The cases above tried to overwrite, remove and replace these files, so their unchanged content
  // shows that the refusals came before any effect.
  EXPECT_EQ(tree_.read("data/app/webview/cookies.sqlite"), "session=1");
  EXPECT_EQ(tree_.read("data/app/logs/Kestrow RMS.log"), "a line");
  // file.txt is itself permitted, so its survival shows that the refused recursive remove did not
  // delete it on the way.
  EXPECT_TRUE(tree_.exists("data/app/file.txt"));

  // Ordinary files of the data directory, and its listing, work as before.
  EXPECT_TRUE(call("write_text_file", {{"path", app + "/settings.json"}, {"data", "{}"}})->ok);
  EXPECT_TRUE(call("read_file", {{"path", app + "/settings.json"}})->ok);
  EXPECT_TRUE(
      call("rename", {{"oldPath", app + "/settings.json"}, {"newPath", app + "/s.json"}})->ok);
  // Listing the parent succeeds although it contains the two closed directories, whose own
  // listings were refused above.
  EXPECT_TRUE(call("read_dir", {{"path", app}})->ok);
}

// A file that a page names for an image is read as "read_file" would read it for that page.
TEST_F(FsPluginTest, ImagePathsAreReadInsideTheCallersScope) {
  std::filesystem::create_directories(tree_.path("data/app/logs"));
  tree_.write("data/app/logs/Kestrow RMS.log", "a line");
  // Opening a FIFO for reading normally blocks until a writer appears, and none does here; the
  // plug-in has to notice the file type instead of waiting.
  ASSERT_EQ(::mkfifo(tree_.path("data/app/pipe").c_str(), 0600), 0);
  auto read = [&](const std::string& path, std::size_t max = 1000,
                  const std::string& window = "main") {
    // No grants are filled in here, unlike in `call`: `read_for_page` has only the window, the
    // origin and a command that is not a file-system one to go by.
    ipc::CommandCall caller;
    caller.command = "from_path";
    caller.origin = access_->call_origin("https://kestrow.cloud/login");
    caller.window_label = caller.webview_label = window;
    return plugin_->read_for_page(app_, caller, path, max);
  };
  auto granted = read(tree_.app() + "/file.txt");
  ASSERT_TRUE(granted.ok()) << granted.error();
  EXPECT_EQ(std::string(granted->begin(), granted->end()), "content of data/app/file.txt");

  // Refused paths all get the same text, whether anything is there or not.
  for (const std::string& path :
       {tree_.path("outside/secret"), tree_.path("outside/none.png"), tree_.path("outside/dir"),
        tree_.app() + "/link-out", tree_.app() + "/.hidden", tree_.app() + "/logs/Kestrow RMS.log",
        tree_.app() + "/dir-out/secret"}) {
    SCOPED_TRACE(path);
    auto refused = read(path);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "forbidden path: " + path);
  }
  // A web view without file-system grants reads nothing.
  EXPECT_EQ(read(tree_.app() + "/file.txt", 1000, "other").error(),
            "forbidden path: " + tree_.app() + "/file.txt");
  // The file holds 28 bytes, "content of " (11) plus its relative path (17), so a limit of 5 is
  // exceeded while the default of 1000 is not.
  EXPECT_NE(read(tree_.app() + "/file.txt", 5).error().find("holds more than 5 bytes"),
            std::string::npos);
  // The pipe lies inside the scope, so the error is about the kind of file and not a forbidden
  // path.
  EXPECT_EQ(read(tree_.app() + "/pipe").error(), "not a regular file: " + tree_.app() + "/pipe");
}

// Returning false hands the call back unanswered. The call carries neither grants nor a resolver,
// so the name alone has to decide.
TEST_F(FsPluginTest, UnknownNamesAreLeftToTheBridge) {
  ipc::CommandCall c;
  c.command = "scope-app-index";
  EXPECT_FALSE(plugin_->handle(c, app_));
}

}  // namespace
}  // namespace wendro::plugins::fs
