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
    auto states = kestrow::build_scope_states(tables);
    access_ = std::make_shared<acl::AccessControl>(std::move(tables), std::move(states), false,
                                                   *url::parse_url("wendro://localhost"));
    vars_ = {{"HOME", "/nonexistent-home"},
             {"XDG_DATA_HOME", tree_.path("data")},
             {"XDG_CONFIG_HOME", tree_.path("config")}};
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
    c.grants = grants.value_or(std::vector<acl::CommandGrant>{});
    c.resolver = ipc::Resolver([slot = result.slot](ipc::Answer a) {
      std::lock_guard lock(slot->mutex);
      slot->answer = std::move(a);
      slot->filled.notify_all();
    });
    EXPECT_TRUE(plugin_->handle(c, app_));
    return result.wait_answer();
  }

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
    EXPECT_EQ(test::ok_value(call("exists", {{"path", tree_.path("desk/none")}}, origin)), false);
    EXPECT_EQ(test::error_text(call("exists", {{"path", tree_.app() + "/.hidden"}}, origin)),
              "forbidden path: " + tree_.app() + "/.hidden");
    EXPECT_EQ(test::error_text(call("exists", {{"path", tree_.path("outside/secret")}}, origin)),
              "forbidden path: " + tree_.path("outside/secret"));
  }
  EXPECT_EQ(test::ok_value(call("exists", {{"path", "file.txt"}, {"options", {{"baseDir", 14}}}})),
            true);
}

TEST_F(FsPluginTest, VariablesAreResolvedOnceAndDropsGrowTheScope) {
  ASSERT_EQ(test::ok_value(call("exists", {{"path", tree_.app()}})), true);
  // Later changes of the environment are not seen by the converted scope.
  vars_["XDG_DATA_HOME"] = tree_.path("outside");
  EXPECT_EQ(test::ok_value(call("exists", {{"path", tree_.app()}})), true);
  EXPECT_FALSE(call("exists", {{"path", tree_.path("outside/app")}})->ok);

  const std::string dropped = tree_.path("outside/dropped.txt");
  EXPECT_FALSE(call("read_file", {{"path", dropped}})->ok);
  dropped_->add(dropped);
  auto read = call("read_file", {{"path", dropped}});
  ASSERT_TRUE(read && read->ok) << test::error_text(read);
  EXPECT_FALSE(call("read_file", {{"path", tree_.path("outside/next.txt")}})->ok);
}

TEST_F(FsPluginTest, UnknownNamesAreLeftToTheBridge) {
  ipc::CommandCall c;
  c.command = "scope-app-index";
  EXPECT_FALSE(plugin_->handle(c, app_));
}

}  // namespace
}  // namespace wendro::plugins::fs
