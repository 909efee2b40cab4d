/*
 * Checks how the directory functions turn environment variables, a password-database home and the
 * text of user-dirs.dirs into paths. The tests pass in an Environment made of two lookup
 * functions, so the results don't depend on the variables of the process running them. The first
 * tests call the base and application helpers directly, the third parses user-dirs text held in
 * memory, and the last goes through base_directory() with a real user-dirs.dirs written below the
 * test temp folder. A missing home or setting is expected as a failed Result with a message, not
 * as an empty path.
 */
#include "wendro/modules/path/base_directories.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

namespace wendro::app {
namespace {

// Both lambdas own copies of the arguments, so the Environment stays valid after this call
// returns. Leaving out passwd gives a home of /home/pw; passing std::nullopt stands for a user
// without a password entry.
Environment fake(std::map<std::string, std::string> vars,
                 std::optional<std::string> passwd = "/home/pw") {
  return Environment(
      [vars](const std::string& name) -> std::optional<std::string> {
        auto it = vars.find(name);
        // Unset and empty stay distinct: a name missing from the map gives nullopt, while {"HOME",
        // ""} gives an empty string, which the empty-HOME case needs.
        if (it == vars.end()) return std::nullopt;
        return it->second;
      },
      [passwd] { return passwd; });
}

TEST(BaseDirectories, XdgRules) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> vars;
    std::optional<std::string> passwd;
    // The expected results; "<error>" stands for a failed Result.
    std::string data, config, cache;
  };
  // In the relative case "d", "./c" and "" are each passed over for the default under HOME. In the
  // last case there is no home at all, so /d still serves for data while config and cache, which
  // need a home for their defaults, fail.
  const Case cases[] = {
      {"defaults under HOME",
       {{"HOME", "/home/u"}},
       "/home/pw",
       "/home/u/.local/share",
       "/home/u/.config",
       "/home/u/.cache"},
      {"absolute XDG values win",
       {{"HOME", "/home/u"},
        {"XDG_DATA_HOME", "/d"},
        {"XDG_CONFIG_HOME", "/c"},
        {"XDG_CACHE_HOME", "/k"}},
       "/home/pw",
       "/d",
       "/c",
       "/k"},
      {"relative XDG values are ignored",
       {{"HOME", "/home/u"},
        {"XDG_DATA_HOME", "d"},
        {"XDG_CONFIG_HOME", "./c"},
        {"XDG_CACHE_HOME", ""}},
       "/home/pw",
       "/home/u/.local/share",
       "/home/u/.config",
       "/home/u/.cache"},
      {"empty HOME falls back to the password database",
       {{"HOME", ""}},
       "/home/pw",
       "/home/pw/.local/share",
       "/home/pw/.config",
       "/home/pw/.cache"},
      {"no HOME, absolute XDG_DATA_HOME still serves",
       {{"XDG_DATA_HOME", "/d"}},
       std::nullopt,
       "/d",
       "<error>",
       "<error>"},
  };
  // Turns a failure into the same marker the table uses, so one EXPECT_EQ covers success and error
  // without dereferencing a failed Result.
  auto text = [](const Result<std::string>& r) { return r ? *r : std::string("<error>"); };
  for (const auto& c : cases) {
    auto env = fake(c.vars, c.passwd);
    EXPECT_EQ(text(data_dir(env)), c.data) << c.name;
    EXPECT_EQ(text(config_dir(env)), c.config) << c.name;
    EXPECT_EQ(text(cache_dir(env)), c.cache) << c.name;
  }
  auto none = fake({}, std::nullopt);
  // An assertion rather than an expectation, because the next line reads error(), which needs a
  // failed result.
  ASSERT_FALSE(home_dir(none));
  EXPECT_EQ(home_dir(none).error(), kNoHomeText);
}

TEST(BaseDirectories, ApplicationDirectoriesAreUnderTheIdentifier) {
  auto env = fake({{"HOME", "/h"}});
  EXPECT_EQ(*app_data_dir(env, "com.example.app"), "/h/.local/share/com.example.app");
  // Logs go in a folder inside the application's data directory, not beside it.
  EXPECT_EQ(*app_log_dir(env, "com.example.app"), "/h/.local/share/com.example.app/logs");
}

TEST(BaseDirectories, UserDirectoriesFile) {
  struct Case {
    const char* name;
    const char* text;
    const char* desktop;  // null: an error
  };
  // The second case has blanks before the key, around the equals sign and after the value, a
  // carriage return and a trailing slash, and still gives /srv/desk. In the escaped case the file
  // holds $HOME/My \"Desk\", and the backslashes are dropped after $HOME becomes /h. The refused
  // values show that quotes are required and that a value must be absolute or start with $HOME as
  // a whole component.
  const Case cases[] = {
      {"under HOME", "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n", "/h/Desktop"},
      {"absolute, comments and blanks",
       "# written by xdg-user-dirs-update\n\n  XDG_DESKTOP_DIR = \"/srv/desk/\"  \r\n",
       "/srv/desk"},
      {"escaped quote", "XDG_DESKTOP_DIR=\"$HOME/My \\\"Desk\\\"\"\n", "/h/My \"Desk\""},
      {"last line wins", "XDG_DESKTOP_DIR=\"/a\"\nXDG_DESKTOP_DIR=\"/b\"\n", "/b"},
      {"home itself", "XDG_DESKTOP_DIR=\"$HOME\"", "/h"},
      {"key missing", "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n", nullptr},
      {"relative value", "XDG_DESKTOP_DIR=\"Desktop\"\n", nullptr},
      {"$HOMEWORK is not $HOME", "XDG_DESKTOP_DIR=\"$HOMEWORK/x\"\n", nullptr},
      {"unquoted", "XDG_DESKTOP_DIR=$HOME/Desktop\n", nullptr},
      {"other key with the same start", "XDG_DESKTOP_DIRS=\"/x\"\n", nullptr},
  };
  for (const Case& c : cases) {
    auto dir = user_dir_from_text(c.text, UserDirectory::Desktop, "/h");
    // The streamed text is the path on success and the message on failure, so a mismatch shows
    // what was really returned.
    EXPECT_EQ(dir.ok(), c.desktop != nullptr) << c.name << (dir ? *dir : dir.error());
    // Both sides are checked because the expectation above doesn't stop the loop: on a mismatch
    // this would otherwise dereference a failed Result or compare with a null pointer.
    if (dir && c.desktop) {
      EXPECT_EQ(*dir, c.desktop) << c.name;
    }
  }
  // Asks for another directory than the table does, showing that the message names the key of the
  // requested one.
  EXPECT_EQ(user_dir_from_text("", UserDirectory::Download, "/h").error(),
            "XDG_DOWNLOAD_DIR is not set in user-dirs.dirs");
}

TEST(BaseDirectories, EveryBaseDirectoryFromOneEnvironment) {
  const auto config = std::filesystem::path(::testing::TempDir()) / "base_dirs_config";
  // Must come before the write, since an ofstream doesn't create missing parent folders.
  std::filesystem::create_directories(config);
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // base_directory() reads the file.
  std::ofstream(config / "user-dirs.dirs") << "XDG_DESKTOP_DIR=\"$HOME/Desk\"\n"
                                              "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n"
                                              "XDG_DOWNLOAD_DIR=\"/dl\"\n"
                                              "XDG_MUSIC_DIR=\"$HOME/Music\"\n"
                                              "XDG_PICTURES_DIR=\"$HOME/Pics\"\n"
                                              "XDG_PUBLICSHARE_DIR=\"$HOME/Pub\"\n"
                                              "XDG_TEMPLATES_DIR=\"$HOME/Tpl\"\n"
                                              "XDG_VIDEOS_DIR=\"$HOME/Vid\"\n";
  // XDG_CONFIG_HOME does two jobs here: it is the expected Config path and the folder in which
  // user-dirs.dirs is found.
  auto env = fake({{"HOME", "/h"},
                   {"XDG_CONFIG_HOME", config.string()},
                   {"XDG_RUNTIME_DIR", "/run/user/1"},
                   {"TMPDIR", "/scratch"}});
  const std::string id = "com.example.app";
  // Data and LocalData share one path, and so do their App forms. Download shows an absolute entry
  // kept as /dl, while the $HOME entries land under /h.
  const std::pair<BaseDirectory, std::string> cases[] = {
      {BaseDirectory::Audio, "/h/Music"},
      {BaseDirectory::Cache, "/h/.cache"},
      {BaseDirectory::Config, config.string()},
      {BaseDirectory::Data, "/h/.local/share"},
      {BaseDirectory::LocalData, "/h/.local/share"},
      {BaseDirectory::Document, "/h/Docs"},
      {BaseDirectory::Download, "/dl"},
      {BaseDirectory::Picture, "/h/Pics"},
      {BaseDirectory::Public, "/h/Pub"},
      {BaseDirectory::Video, "/h/Vid"},
      {BaseDirectory::Temp, "/scratch"},
      {BaseDirectory::AppConfig, config.string() + "/" + id},
      {BaseDirectory::AppData, "/h/.local/share/" + id},
      {BaseDirectory::AppLocalData, "/h/.local/share/" + id},
      {BaseDirectory::AppCache, "/h/.cache/" + id},
      {BaseDirectory::AppLog, "/h/.local/share/" + id + "/logs"},
      {BaseDirectory::Desktop, "/h/Desk"},
      {BaseDirectory::Executable, "/h/.local/bin"},
      {BaseDirectory::Font, "/h/.local/share/fonts"},
      {BaseDirectory::Home, "/h"},
      {BaseDirectory::Runtime, "/run/user/1"},
      {BaseDirectory::Template, "/h/Tpl"},
  };
  for (const auto& [which, want] : cases) {
    auto dir = base_directory(env, which, id);
    // Stops at the first failure because the next line dereferences dir. The enumerator is printed
    // as its number.
    ASSERT_TRUE(dir.ok()) << static_cast<int>(which) << ": " << dir.error();
    EXPECT_EQ(*dir, want) << static_cast<int>(which);
  }
  // Resource is kept out of the table because no fixed path is expected for it, just a directory
  // that exists.
  auto resource = base_directory(env, BaseDirectory::Resource, id);
  ASSERT_TRUE(resource.ok());
  EXPECT_TRUE(std::filesystem::is_directory(*resource)) << *resource;

  // Without the file, the user directories are unknown; without XDG_RUNTIME_DIR, so is
  // the runtime directory; the temporary directory falls back to /tmp.
  auto bare = fake({{"HOME", "/h"}, {"XDG_CONFIG_HOME", "/nonexistent-config"}});
  EXPECT_FALSE(base_directory(bare, BaseDirectory::Desktop, id).ok());
  EXPECT_FALSE(base_directory(bare, BaseDirectory::Runtime, id).ok());
  EXPECT_EQ(*base_directory(bare, BaseDirectory::Temp, id), "/tmp");
}

}  // namespace
}  // namespace wendro::app
