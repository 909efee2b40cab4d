/*
 * Checks that the close command acts on the resource table of the calling web view, and that
 * removing a web view closes what its table held. A counter passed to each test resource shows how
 * often it was closed.
 */
#include "wendro/modules/resources/resources_plugin.h"

#include <gtest/gtest.h>

#include "tests/support/counted_resource.h"
#include "tests/support/fake_app_handle.h"
#include "tests/support/plugin_call.h"

namespace wendro::app {
namespace {

using Counted = test::CountedResource;

TEST(ResourcesPlugin, CloseRemovesTheCallersRecordAndRefusesOthers) {
  test::FakeAppHandle app{{"main", "other"}};
  ResourcesPlugin plugin;
  int closes = 0;
  // The pointer is a temporary handed to the table, so the test keeps no reference that could hold
  // the resource open.
  const Rid rid = app.resources("main")->add(std::make_shared<Counted>(&closes));

  // Another web view's table does not hold it.
  auto elsewhere = test::call_plugin(plugin, app, "close", nlohmann::json{{"rid", rid}}, "other");
  EXPECT_EQ(test::error_text(elsewhere.answer()),
            "The resource id " + std::to_string(rid) + " is invalid.");

  // Without a label the call acts for "main", the owner, so the same id that "other" was refused
  // is now accepted.
  auto closed = test::call_plugin(plugin, app, "close", nlohmann::json{{"rid", rid}});
  EXPECT_TRUE(closed.handled);
  EXPECT_EQ(test::ok_value(closed.answer()), nullptr);
  EXPECT_EQ(closes, 1);

  struct Case {
    nlohmann::json args;
    std::string text;
  };
  // The first case repeats the successful close: the id has left the table, so it gets the same
  // message as an id that was never there. The others fail while the argument is read, before any
  // lookup.
  const Case cases[] = {
      {{{"rid", rid}}, "The resource id " + std::to_string(rid) + " is invalid."},
      {{{"rid", -1}},
       "invalid args `rid` for command `close`: invalid value: integer `-1`, expected u32"},
      {{{"rid", "1"}},
       "invalid args `rid` for command `close`: invalid type: string \"1\", expected u32"},
      {nlohmann::json::object(),
       "invalid args `rid` for command `close`: command close missing required key rid"},
  };
  for (const auto& c : cases) {
    auto answer = test::call_plugin(plugin, app, "close", c.args);
    EXPECT_EQ(test::error_text(answer.answer()), c.text) << c.args.dump();
  }
  EXPECT_FALSE(test::call_plugin(plugin, app, "open").handled);
}

TEST(ResourcesPlugin, RecordsGoWithTheirWebView) {
  test::FakeAppHandle app{{"main"}};
  int closes = 0;
  app.resources("main")->add(std::make_shared<Counted>(&closes));
  app.remove_webview("main");
  EXPECT_EQ(closes, 1);
  // The table goes with its web view; asking for it yields null, not an empty table.
  EXPECT_EQ(app.resources("main"), nullptr);
}

}  // namespace
}  // namespace wendro::app
