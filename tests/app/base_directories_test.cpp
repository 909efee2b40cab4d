/*
 * Checks how the data, config and cache directories are derived from environment variables and the
 * password database, and how the application's own directories are placed beneath them. No real
 * environment is read: each test passes in an Environment made of two lookup functions, so the
 * results do not depend on the machine.
 */
#include "wendro/app/base_directories.h"

#include <gtest/gtest.h>

#include <map>

namespace wendro::app {
namespace {

Environment fake(std::map<std::string, std::string> vars,
                 std::optional<std::string> passwd = "/home/pw") {
  // Both lambdas hold copies, so the Environment outlives the arguments. A name missing from the
  // map gives nullopt, which is a different case from a variable set to an empty string.
  return Environment(
      [vars](const std::string& name) -> std::optional<std::string> {
        auto it = vars.find(name);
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
    std::string data, config, cache;
  };
  // Each XDG variable is judged on its own, and only an absolute path replaces the default under
  // the home directory. With no home at all, data still resolves through /d while config and cache
  // fail.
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
  // Turns a failure into a marker text so that one table can hold both paths and errors.
  auto text = [](const Result<std::string>& r) { return r ? *r : std::string("<error>"); };
  for (const auto& c : cases) {
    auto env = fake(c.vars, c.passwd);
    EXPECT_EQ(text(data_dir(env)), c.data) << c.name;
    EXPECT_EQ(text(config_dir(env)), c.config) << c.name;
    EXPECT_EQ(text(cache_dir(env)), c.cache) << c.name;
  }
  auto none = fake({}, std::nullopt);
  ASSERT_FALSE(home_dir(none));
  EXPECT_EQ(home_dir(none).error(), kNoHomeText);
}

TEST(BaseDirectories, ApplicationDirectoriesAreUnderTheIdentifier) {
  auto env = fake({{"HOME", "/h"}});
  EXPECT_EQ(*app_data_dir(env, "com.example.app"), "/h/.local/share/com.example.app");
  // The log directory lies inside the application's data directory, so moving the data directory
  // moves the logs too.
  EXPECT_EQ(*app_log_dir(env, "com.example.app"), "/h/.local/share/com.example.app/logs");
}

}  // namespace
}  // namespace wendro::app
