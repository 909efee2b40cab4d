/*
 * Tests the autostart plug-in from the quoting of a single Exec argument up to whole commands. The
 * entry tests call the text functions directly. The plug-in tests send commands through a fake app
 * handle and look at the desktop file that results under a temporary home directory. That
 * directory and the variables given to make() stand in for the user's real environment, so the
 * tests leave the real autostart entries alone.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "tests/support/fake_app_handle.h"
#include "tests/support/plugin_call.h"
#include "wendro/plugins/autostart/autostart_entry.h"
#include "wendro/plugins/autostart/autostart_plugin.h"

namespace {

using wendro::app::Environment;
using wendro::plugins::AutostartPlugin;
using wendro::plugins::quote_exec_argument;
namespace fs = std::filesystem;

// Two steps show in the expected texts: quoting the argument, then escaping the result as a
// desktop-file string. A quote sign becomes \" in the first step and \\" in the second. Tab,
// newline and carriage return are escaped in the second step only, so they have a single
// backslash.
TEST(AutostartEntry, ExecQuoting) {
  struct Case {
    std::string argument, expected;
  } cases[] = {
      {"/usr/bin/kestrow-rms", "/usr/bin/kestrow-rms"},
      {"--autostarted", "--autostarted"},
      {"/opt/Kestrow RMS/kestrow-rms", "\"/opt/Kestrow RMS/kestrow-rms\""},
      {"/opt/it's", "\"/opt/it's\""},
      // `"`, "`" and "$" get a backslash inside the quotes; the backslash that the quoting
      // adds is itself escaped as a string value, so the file holds two.
      {"/a\"b", "\"/a\\\\\"b\""},
      {"/a$b", "\"/a\\\\$b\""},
      {"/a`b", "\"/a\\\\`b\""},
      // A literal backslash: four in the file.
      {"/a\\b", "\"/a\\\\\\\\b\""},
      // "%" is doubled; it is no reserved character, so no quotes.
      {"/a%b", "/a%%b"},
      {"/a\tb", "\"/a\\tb\""},
      {"/a\nb", "\"/a\\nb\""},
      // A bare carriage return splits the line for some launchers: quoted like the others.
      {"/a\rb", "\"/a\\rb\""},
  };
  for (const auto& c : cases) EXPECT_EQ(quote_exec_argument(c.argument), c.expected) << c.argument;
}

TEST(AutostartEntry, ContentLines) {
  // The whole text is compared, including the missing line break after the last line. Only the
  // path has a space, so only the path is quoted.
  EXPECT_EQ(
      wendro::plugins::autostart_entry_content("Kestrow RMS", "/opt/k rms", {"--autostarted"}),
      "[Desktop Entry]\nType=Application\nVersion=1.0\nName=Kestrow RMS\n"
      "Comment=Kestrow RMSstartup script\nExec=\"/opt/k rms\" --autostarted\n"
      "StartupNotify=false\nTerminal=false");
  // No arguments: the line ends in one space after the path.
  EXPECT_NE(wendro::plugins::autostart_entry_content("n", "/p", {}).find("\nExec=/p \n"),
            std::string::npos);
}

TEST(AutostartEntry, ProgramPath) {
  using wendro::plugins::autostart_program_path;
  EXPECT_EQ(autostart_program_path(std::nullopt, "/usr/bin/k"), "/usr/bin/k");
  // The executable inside an AppImage runs from a temporary mount that is gone after exit, so the
  // entry has to name the AppImage file itself.
  EXPECT_EQ(autostart_program_path("/home/u/K.AppImage", "/tmp/.mount/k"), "/home/u/K.AppImage");
  // APPIMAGE that is not UTF-8 is passed over; the executable's bad bytes become U+FFFD.
  EXPECT_EQ(autostart_program_path("/bad\xff", "/usr/bin/k"), "/usr/bin/k");
  EXPECT_EQ(autostart_program_path(std::nullopt, "/usr/bin/k\xff"), "/usr/bin/k\xEF\xBF\xBD");
}

class AutostartPluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/kestrow-autostart-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    home_ = pattern;
    auto context = std::make_shared<wendro::app::AppContext>();
    // The product name becomes the entry's file name as well, so entry() has to use the same text.
    context->configuration.product_name = "Kestrow RMS";
    app_.set_context(std::move(context));
  }
  void TearDown() override { fs::remove_all(home_); }

  // Builds a plug-in that sees only the given variables and has run its setup. The second
  // Environment function yields nothing, so without HOME there is no home directory to find.
  std::unique_ptr<AutostartPlugin> make(std::map<std::string, std::string> vars,
                                        std::string executable = "/usr/bin/kestrow-rms") {
    auto plugin = std::make_unique<AutostartPlugin>(
        std::vector<std::string>{"--autostarted"},
        Environment(
            [vars](const std::string& name) -> std::optional<std::string> {
              auto it = vars.find(name);
              if (it == vars.end()) return std::nullopt;
              return it->second;
            },
            [] { return std::optional<std::string>(); }),
        executable);
    auto ready = plugin->setup(app_, nullptr);
    // ASSERT_TRUE would not compile here: it returns without a value, and this function returns
    // the plug-in.
    EXPECT_TRUE(ready.ok()) << ready.error();
    return plugin;
  }
  // Calls a command through the plug-in as a page would and waits for its answer.
  std::optional<wendro::ipc::Answer> call(AutostartPlugin& plugin, const std::string& command) {
    auto c = wendro::test::call_plugin(plugin, app_, command);
    EXPECT_TRUE(c.handled) << command;
    return c.wait_answer();
  }
  std::string entry() const { return home_ + "/.config/autostart/Kestrow RMS.desktop"; }
  // A file that cannot be opened reads as an empty string, so a missing entry fails the content
  // checks instead of stopping the test.
  static std::string read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::string home_;
  wendro::test::FakeAppHandle app_;
};

TEST_F(AutostartPluginTest, EnableIsEnabledDisable) {
  // enable creates the autostart directory but not its parent, so .config has to exist first.
  fs::create_directories(home_ + "/.config");
  auto plugin = make({{"HOME", home_}});
  using wendro::test::ok_value;
  EXPECT_EQ(ok_value(call(*plugin, "is_enabled")), false);
  EXPECT_TRUE(ok_value(call(*plugin, "enable")).is_null());  // creates .config/autostart
  EXPECT_EQ(ok_value(call(*plugin, "is_enabled")), true);
  const std::string content = read(entry());
  EXPECT_NE(content.find("\nExec=/usr/bin/kestrow-rms --autostarted\n"), std::string::npos);
  // Enabling twice must succeed and leave the content as it was, without appending a second entry.
  EXPECT_TRUE(ok_value(call(*plugin, "enable")).is_null());  // the same file again
  EXPECT_EQ(read(entry()), content);
  EXPECT_TRUE(ok_value(call(*plugin, "disable")).is_null());
  EXPECT_FALSE(fs::exists(entry()));
  EXPECT_EQ(ok_value(call(*plugin, "is_enabled")), false);
  EXPECT_TRUE(ok_value(call(*plugin, "disable")).is_null());  // nothing to remove
  EXPECT_FALSE(fs::exists(home_ + "/.config/autostart/Kestrow RMS.desktop"));
  // An unknown command is left unhandled, which differs from a handled command that answers with
  // an error.
  EXPECT_FALSE(wendro::test::call_plugin(*plugin, app_, "toggle").handled);
}

TEST_F(AutostartPluginTest, ExecLineCarriesTheAppImageAndQuotesSpaces) {
  fs::create_directories(home_ + "/.config");
  auto plugin = make({{"HOME", home_}, {"APPIMAGE", "/home/u/Kestrow RMS.AppImage"}});
  EXPECT_TRUE(wendro::test::ok_value(call(*plugin, "enable")).is_null());
  // The AppImage path replaces the default executable given by make(). The quotes enclose the path
  // alone, so --autostarted remains a separate argument.
  EXPECT_NE(read(entry()).find("\nExec=\"/home/u/Kestrow RMS.AppImage\" --autostarted\n"),
            std::string::npos);
}

TEST_F(AutostartPluginTest, Failures) {
  using wendro::test::error_text;
  {
    SCOPED_TRACE("no .config: only the last directory is created");
    auto plugin = make({{"HOME", home_}});
    EXPECT_EQ(error_text(call(*plugin, "enable")), "No such file or directory (os error 2)");
    // The failed command must not leave a half-made directory tree behind.
    EXPECT_FALSE(fs::exists(home_ + "/.config"));
  }
  {
    SCOPED_TRACE("the entry's name is taken by a directory");
    // Creates a directory at the very path of the desktop file, so it can be neither opened for
    // writing nor unlinked; both calls report error 21, EISDIR on Linux.
    fs::create_directories(entry());
    auto plugin = make({{"HOME", home_}});
    EXPECT_EQ(error_text(call(*plugin, "enable")), "Is a directory (os error 21)");
    EXPECT_EQ(error_text(call(*plugin, "disable")), "Is a directory (os error 21)");
    // Clears the blocking directory so that it does not carry over into the next block, which
    // shares the same home.
    fs::remove_all(home_ + "/.config");
  }
  {
    SCOPED_TRACE("no home directory at all");
    auto plugin = make({});
    // Even is_enabled answers with an error here rather than false, since without a home there is
    // no path to look at.
    for (const char* command : {"enable", "disable", "is_enabled"})
      EXPECT_EQ(error_text(call(*plugin, command)), wendro::app::kNoHomeText) << command;
  }
}

}  // namespace
