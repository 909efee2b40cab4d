#include "wendro/event/event_name.h"

#include <gtest/gtest.h>

#include <string>

namespace wendro::event {
namespace {

struct NameCase {
  std::string name;
  bool valid;
};

TEST(EventName, FollowsTheRule) {
  const NameCase cases[] = {
      {"", true},
      {"click", true},
      {"Save2", true},
      {"wendro://close-requested", true},
      {"a-b/c:d_e", true},
      {"-/:_", true},
      {"événement", true},  // Latin letters outside ASCII
      {"事件", true},       // CJK letters
      {"Ереван", true},     // Cyrillic
      {"٣٤", true},         // Arabic-Indic digits
      {"a b", false},
      {"a.b", false},
      {"a'b", false},  // would break out of the delivery script's quotes
      {"a\\b", false},
      {"a\nb", false},
      {"a!", false},
      {"emoji😀", false},
      {std::string("a\0b", 3), false},
      {"\xff\xfe", false},  // not UTF-8
      {"caf\xc3", false},   // UTF-8 cut short
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_event_name(c.name), c.valid) << "name: " << c.name;
  }
}

}  // namespace
}  // namespace wendro::event
