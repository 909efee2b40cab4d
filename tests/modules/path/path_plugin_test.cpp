/*
 * Sends JSON commands to the path plugin and compares the decoded answers or error texts. The
 * fixture gives the plugin a fixed identifier and an Environment with a home, a config path and a
 * data path but no password entry, so the expected paths are constants. One test covers the
 * argument forms that succeed, the other the messages for bad arguments and for directories that
 * this environment can't supply.
 */
#include "wendro/modules/path/path_plugin.h"

#include <gtest/gtest.h>

#include "tests/support/fake_app_handle.h"
#include "tests/support/plugin_call.h"

namespace wendro::app {
namespace {

using nlohmann::json;

// The test framework builds a new fixture for each test, so no plugin or app state carries over
// between them.
class PathPluginTest : public ::testing::Test {
 protected:
  PathPluginTest()
      : plugin_("com.example.app", Environment(
                                       [](const std::string& name) -> std::optional<std::string> {
                                         if (name == "HOME") return "/h";
                                         if (name == "XDG_CONFIG_HOME")
                                           return "/nonexistent-config";
                                         // The last byte is not valid UTF-8, so this path can't be
                                         // put in a JSON answer; the case for directory 4 in the
                                         // Errors test relies on it.
                                         if (name == "XDG_DATA_HOME") return std::string("/d\xff");
                                         return std::nullopt;
                                       },
                                       [] { return std::nullopt; })) {}

  // Reports an unhandled command by name, then returns the answer for the caller to decode. Use it
  // just for commands that the plugin is expected to know.
  std::optional<ipc::Answer> call(const std::string& command, json args) {
    auto c = test::call_plugin(plugin_, app_, command, std::move(args));
    EXPECT_TRUE(c.handled) << command;
    return c.answer();
  }

  test::FakeAppHandle app_;
  PathPlugin plugin_;
};

TEST_F(PathPluginTest, AnswersWithTheArgumentFormsOfThePageApi) {
  EXPECT_EQ(test::ok_value(call("resolve_directory", {{"directory", 3}})), "/nonexistent-config");
  // The optional path is joined to the directory and normalized: a/../b.json loses "a/.." and
  // becomes b.json under the application's config folder.
  EXPECT_EQ(test::ok_value(call("resolve_directory", {{"directory", 13}, {"path", "a/../b.json"}})),
            "/nonexistent-config/com.example.app/b.json");
  EXPECT_EQ(test::ok_value(call("join", {{"paths", {"a", "b", "../c"}}})), "a/c");
  // The first part is absolute, so the working directory of the test process has no influence on
  // the result.
  EXPECT_EQ(test::ok_value(call("resolve", {{"paths", {"/x", "y"}}})), "/x/y");
  EXPECT_EQ(test::ok_value(call("normalize", {{"path", "/a//b/"}})), "/a/b");
  EXPECT_EQ(test::ok_value(call("dirname", {{"path", "/a/b"}})), "/a");
  EXPECT_EQ(test::ok_value(call("extname", {{"path", "/a/b.png"}})), "png");
  EXPECT_EQ(test::ok_value(call("basename", {{"path", "/a/b.png"}, {"ext", ".png"}})), "b");
  // A null ext counts as no ext, so the name keeps its ending.
  EXPECT_EQ(test::ok_value(call("basename", {{"path", "/a/b.png"}, {"ext", nullptr}})), "b.png");
  EXPECT_EQ(test::ok_value(call("is_absolute", {{"path", "a"}})), false);
  // Calls the helper directly because call() would record a failure for a command that is not
  // handled.
  EXPECT_FALSE(test::call_plugin(plugin_, app_, "home_dir").handled);
}

TEST_F(PathPluginTest, Errors) {
  struct Case {
    const char* command;
    json args;
    std::string error;
  };
  // Numbers 0 and 24 are refused as unknown. 18 and 22 are known, but the environment has no
  // user-dirs.dirs to read and no XDG_RUNTIME_DIR. For 4 the message shows the bad byte 0xFF as
  // the three-byte replacement character EF BF BD, so the error text is itself valid UTF-8.
  const Case cases[] = {
      {"resolve_directory", {{"directory", 0}}, "unknown base directory 0"},
      {"resolve_directory", {{"directory", 24}}, "unknown base directory 24"},
      {"resolve_directory",
       {{"directory", "AppData"}},
       "invalid args `directory` for command `resolve_directory`: invalid type: string "
       "\"AppData\", expected i64"},
      {"resolve_directory", {{"directory", 18}}, "XDG_DESKTOP_DIR is not set in user-dirs.dirs"},
      {"resolve_directory", {{"directory", 22}}, "XDG_RUNTIME_DIR is not set to an absolute path"},
      {"resolve_directory", {{"directory", 4}}, "path is not valid UTF-8: /d\xEF\xBF\xBD"},
      {"join",
       {{"paths", {"a", 1}}},
       "invalid args `paths` for command `join`: invalid type: integer `1`, expected a string"},
      {"dirname", {{"path", "/"}}, "Couldn't get the parent directory"},
      {"extname", {{"path", "/a/README"}}, "Couldn't get the extension of the file"},
      {"basename", {{"path", ""}}, "Couldn't get the basename"},
      {"normalize", json::object(),
       "invalid args `path` for command `normalize`: command normalize missing required key path"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(test::error_text(call(c.command, c.args)), c.error) << c.command << c.args.dump();
  }
}

}  // namespace
}  // namespace wendro::app
