// Argument forms and records of the window and app modules that need no window.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "wendro/ipc/arguments.h"
#include "wendro/ipc/page_sink.h"
#include "wendro/ipc/pending_payloads.h"
#include "wendro/modules/app/app_plugin.h"
#include "wendro/modules/app/plugin_listeners.h"
#include "wendro/modules/window/dpi.h"

namespace wendro::app {
namespace {

using nlohmann::json;

// Sends the value through required_arg as the argument of a set_size call, so the tests see the
// same error prefix, with argument and command name, that a caller of the command would get.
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
  // 760.4 / 2 is 380.2, which rounds down to 380; together with the width above this shows
  // rounding to the nearest whole number, not truncation.
  EXPECT_EQ(physical->logical_height(2), 380);
  EXPECT_EQ(physical->logical_width(1), 1301);
  auto logical = read_size({{"type", "Logical"}, {"width", 640}, {"height", 480}});
  ASSERT_TRUE(logical);
  // A logical size is already in the target unit, so the scale factor of 2 leaves 640 unchanged.
  EXPECT_EQ(logical->logical_width(2), 640);
}

TEST(DpiSizeTest, RefusesOtherShapes) {
  const std::string prefix = "invalid args `value` for command `set_size`: ";
  // The variant name is case-sensitive, a number written as a string is not converted, and null is
  // reported as a unit value. Errors about the shape or a missing type also spell out the expected
  // form, while those about a width or height do not.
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
    SCOPED_TRACE(value.dump());
    auto size = read_size(value);
    ASSERT_FALSE(size);
    EXPECT_EQ(size.error(), prefix + error);
  }
}

TEST(BundleTypeTest, FromHowTheProgramWasStarted) {
  // A non-empty first argument decides the answer even though the program runs from a temporary
  // mount. Otherwise null and empty count the same, and the result is deb only for a path under
  // /usr/ with the last argument true. The slash after usr matters, as the /usrlocal case shows.
  EXPECT_EQ(bundle_type("/home/u/Kestrow.AppImage", "/tmp/.mount_x/usr/bin/k", true), "appimage");
  EXPECT_EQ(bundle_type(nullptr, "/usr/bin/kestrow-rms", true), "deb");
  EXPECT_EQ(bundle_type("", "/usr/bin/kestrow-rms", true), "deb");
  EXPECT_EQ(bundle_type(nullptr, "/usr/bin/kestrow-rms", false), nullptr);
  EXPECT_EQ(bundle_type(nullptr, "/work/build/src/kestrow-rms", true), nullptr);
  EXPECT_EQ(bundle_type(nullptr, "/usrlocal/kestrow-rms", true), nullptr);
}

// Stands in for a page by keeping the scripts sent to it in order instead of running them, so a
// test can read what a channel would have delivered.
class RecordingSink : public ipc::PageSink {
 public:
  void evaluate(std::string script) override { scripts.push_back(std::move(script)); }
  ipc::PendingPayloads& payloads() override { return store; }
  std::vector<std::string> scripts;
  ipc::PendingPayloads store;
};

TEST(PluginListenersTest, AddEmitRemoveAndForget) {
  auto main_page = std::make_shared<RecordingSink>();
  auto other_page = std::make_shared<RecordingSink>();
  PluginListeners listeners;
  listeners.add("main", "back-button", ipc::PageChannel(7, main_page));
  // Channel id 7 is used on both pages on purpose: a listener is identified by web view, event and
  // id together.
  listeners.add("other", "back-button", ipc::PageChannel(7, other_page));
  listeners.add("main", "other-event", ipc::PageChannel(8, main_page));

  EXPECT_EQ(listeners.emit("back-button", json{{"canGoBack", true}}), 2u);
  EXPECT_EQ(main_page->scripts.size(), 1u);
  // The payload is written into the script itself, so it can be searched for as text.
  EXPECT_NE(main_page->scripts[0].find("{\"canGoBack\":true}"), std::string::npos);

  // The id is the page's own: the same id in another web view or event is another listener.
  EXPECT_EQ(listeners.remove("main", "other-event", 7).error(),
            "no listener of event `other-event` with channel id 7");
  EXPECT_TRUE(listeners.remove("main", "back-button", 7));
  EXPECT_FALSE(listeners.remove("main", "back-button", 7));
  EXPECT_NE(main_page->scripts.back().find("end: true"), std::string::npos);  // channel ended
  // The two left are the back-button listener of other and the other-event listener of main;
  // forgetting main then removes the second and leaves one.
  EXPECT_EQ(listeners.size(), 2u);

  listeners.forget_webview("main");
  EXPECT_EQ(listeners.size(), 1u);
  EXPECT_EQ(listeners.emit("back-button", nullptr), 1u);
}

}  // namespace
}  // namespace wendro::app
