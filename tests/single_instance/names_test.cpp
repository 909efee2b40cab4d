/*
 * Checks the text rules that let two launches find each other and exchange their details. The
 * identifier gives a bus name, and the bus name gives an object path. The environment decides
 * which bus is used, and a command line is cut into arguments that are valid UTF-8. No bus is
 * needed for these tests.
 */
#include <gtest/gtest.h>

#include "wendro/plugins/single_instance/bus_address.h"
#include "wendro/plugins/single_instance/launch_details.h"
#include "wendro/plugins/single_instance/object_path.h"

namespace wendro::plugins {
namespace {

TEST(SingleInstanceNames, BusNameAndObjectPathOfThisProduct) {
  const std::string name = single_instance_bus_name("com.orlenhaske.kestrowrms");
  EXPECT_EQ(name, "com.orlenhaske.kestrowrms.SingleInstance");
  EXPECT_EQ(single_instance_object_path(name), "/com/orlenhaske/kestrowrms/SingleInstance");
}

TEST(SingleInstanceNames, ObjectPathRule) {
  struct Case {
    const char* name;
    const char* path;
  };
  // Dots become slashes and hyphens become underscores; a leading slash is added only where the
  // result has none, so a rooted name does not get two.
  const Case cases[] = {
      {"org.example-app.SingleInstance", "/org/example_app/SingleInstance"},
      {"a-b-c", "/a_b_c"},
      {"/already.rooted", "/already/rooted"},
      {".leading.dot", "/leading/dot"},  // the dot itself becomes the leading slash
      {"plain", "/plain"},
      {"", "/"},
  };
  for (const Case& c : cases) EXPECT_EQ(single_instance_object_path(c.name), c.path) << c.name;
}

TEST(SessionBusAddress, EnvironmentRulesInOrder) {
  struct Case {
    std::optional<std::string> address;
    std::optional<std::string> runtime_dir;
    uid_t uid;
    std::string expected;
  };
  // A given address wins unchanged, then the runtime directory with /bus added, and last /run/user
  // with the user's number. The rows with uid 7 would show a 7 if the order were wrong.
  const Case cases[] = {
      {"unix:path=/tmp/x", "/run/user/7", 7, "unix:path=/tmp/x"},
      {"tcp:host=localhost,port=1", std::nullopt, 7, "tcp:host=localhost,port=1"},
      {std::nullopt, "/run/user/1000", 7, "unix:path=/run/user/1000/bus"},
      {std::nullopt, "/tmp/rt dir", 7, "unix:path=/tmp/rt dir/bus"},
      {std::nullopt, std::nullopt, 1234, "unix:path=/run/user/1234/bus"},
      {std::nullopt, std::nullopt, 0, "unix:path=/run/user/0/bus"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(session_bus_address(BusEnvironment{c.address, c.runtime_dir, c.uid}), c.expected);
}

TEST(CommandLine, SplitsAtNulAndRepairsBytesThatAreNotUtf8) {
  using namespace std::string_literals;
  // The s suffix keeps the embedded NULs, where a plain literal would end at the first. The final
  // NUL closes the last argument and does not start an empty one.
  EXPECT_EQ(split_command_line("prog\0--autostarted\0"s),
            (std::vector<std::string>{"prog", "--autostarted"}));
  // Two NULs in a row enclose an empty argument, which is kept so that later ones do not move up.
  EXPECT_EQ(split_command_line("prog\0\0x\0"s), (std::vector<std::string>{"prog", "", "x"}));
  // The literal is split after \xff because the b would otherwise be read as another hex digit.
  EXPECT_EQ(split_command_line("prog\0a\xff"
                               "b\0"s),
            (std::vector<std::string>{"prog",
                                      "a\xEF\xBF\xBD"
                                      "b"}));
  EXPECT_EQ(split_command_line("caf\xc3\xa9\0"s), (std::vector<std::string>{"caf\xc3\xa9"}));
  EXPECT_TRUE(split_command_line("").empty());
}

}  // namespace
}  // namespace wendro::plugins
