// The window module's size argument in both of its kinds.
#include "wendro/modules/window/dpi.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "wendro/ipc/arguments.h"

namespace wendro::app {
namespace {

using nlohmann::json;

// Wraps the value as the "value" argument of a set_size call and reads it through the normal
// argument path, so that errors carry the same prefix a page would see.
Result<DpiSize> read_size(json value) {
  ipc::CommandCall call;
  call.command = "set_size";
  call.args = json{{"value", std::move(value)}};
  return ipc::required_arg<DpiSize>(call, "value");
}

TEST(DpiSizeTest, ReadsBothKindsAndConvertsToLogical) {
  auto physical = read_size({{"type", "Physical"}, {"width", 1301}, {"height", 760.4}});
  ASSERT_TRUE(physical) << physical.error();
  EXPECT_TRUE(physical->physical);
  EXPECT_EQ(physical->logical_width(2), 651);  // 650.5 rounds away from zero
  // 760.4 / 2 is 380.2, which rounds to 380; fractional input is accepted and rounded after the
  // division.
  EXPECT_EQ(physical->logical_height(2), 380);
  EXPECT_EQ(physical->logical_width(1), 1301);
  auto logical = read_size({{"type", "Logical"}, {"width", 640}, {"height", 480}});
  ASSERT_TRUE(logical);
  // A logical size is already in logical units, so the scale of 2 leaves 640 as it is.
  EXPECT_EQ(logical->logical_width(2), 640);
}

TEST(DpiSizeTest, RefusesOtherShapes) {
  const std::string prefix = "invalid args `value` for command `set_size`: ";
  // The kind is matched with its exact case, so "logical" is refused. An absent width is a missing
  // field, while a null height is present with the wrong type, and a number in quotes is not
  // converted.
  const std::pair<json, std::string> cases[] = {
      {json::array({1, 2}), "invalid type: sequence, expected a size {type, width, height}"},
      {json("big"), "invalid type: string \"big\", expected a size {type, width, height}"},
      {{{"width", 1}, {"height", 1}},
       "missing field `type`, expected a size {type, width, height}"},
      {{{"type", "logical"}, {"width", 1}, {"height", 1}},
       "unknown variant string \"logical\", expected `Logical` or `Physical`"},
      {{{"type", "Logical"}, {"height", 1}}, "missing field `width`"},
      {{{"type", "Logical"}, {"width", "1"}, {"height", 1}},
       "invalid type: string \"1\", expected f64"},
      {{{"type", "Physical"}, {"width", 1}, {"height", nullptr}},
       "invalid type: unit value, expected f64"},
  };
  for (const auto& [value, error] : cases) {
    // Adds the input to the failure messages inside this loop body, since the cases have no names.
    SCOPED_TRACE(value.dump());
    auto size = read_size(value);
    // error() below needs a failed result, so an accepted value ends the test here.
    ASSERT_FALSE(size);
    EXPECT_EQ(size.error(), prefix + error);
  }
}

}  // namespace
}  // namespace wendro::app
