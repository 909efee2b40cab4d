// The tray module's answers that need no bus, and the menu a tray exports.
#include <gtest/gtest.h>

#include "tests/support/fake_app_handle.h"
#include "tests/support/plugin_call.h"
#include "wendro/host/window_layer.h"
#include "wendro/modules/menu/menu_item.h"
#include "wendro/modules/menu/menu_plugin.h"
#include "wendro/modules/tray/dbus_menu.h"
#include "wendro/modules/tray/tray_plugin.h"

namespace wendro::app {
namespace {

using nlohmann::json;

// The tray module's answers that need no bus: records of another kind, unknown ids, options.
TEST(TrayCommands, RefusesWhatIsNoTrayIcon) {
  test::FakeAppHandle app;
  WindowLayer windows;
  // The menu and tray plugins are given the same hub and the same app, so a record made through
  // one can be named in a call to the other.
  auto hub = std::make_shared<MenuHub>();
  MenuPlugin menus(windows, app, hub);
  TrayPlugin tray(windows, app, hub);
  // Creates a real menu item, so the id used below exists in the resource table and is wrong just
  // in its kind.
  auto item = test::ok_value(
      test::call_plugin(menus, app, "new", json{{"kind", "MenuItem"}, {"options", {{"text", "x"}}}})
          .answer());
  // The answer to "new" is an array with the resource id first.
  const json rid = item[0];
  const std::string invalid = "The resource id " + rid.dump() + " is invalid.";
  // Each command gets otherwise usable arguments, so the refusal comes from the record's kind. The
  // last entry passes the item as the tray's menu, which is refused too, as a MenuItem is not a
  // menu. The message is the one for an unknown id.
  const std::pair<std::string, json> calls[] = {
      {"set_title", {{"rid", rid}, {"title", "t"}}},
      {"set_tooltip", {{"rid", rid}, {"tooltip", "t"}}},
      {"set_icon", {{"rid", rid}, {"icon", nullptr}}},
      {"set_menu", {{"rid", rid}, {"menu", nullptr}}},
      {"set_visible", {{"rid", rid}, {"visible", true}}},
      {"set_temp_dir_path", {{"rid", rid}, {"path", "/tmp"}}},
      {"set_icon_as_template", {{"rid", rid}, {"asTemplate", true}}},
      {"set_show_menu_on_left_click", {{"rid", rid}, {"onLeft", true}}},
      {"new", {{"options", {{"menu", {rid, "MenuItem"}}}}}},
  };
  for (const auto& [command, args] : calls)
    EXPECT_EQ(test::error_text(test::call_plugin(tray, app, command, args).answer()), invalid)
        << command;
  // An unknown tray id is not an error for the two by-id commands; both answer null.
  EXPECT_EQ(
      test::ok_value(test::call_plugin(tray, app, "get_by_id", json{{"id", "none"}}).answer()),
      nullptr);
  EXPECT_EQ(
      test::ok_value(test::call_plugin(tray, app, "remove_by_id", json{{"id", "none"}}).answer()),
      nullptr);
  // The message names both the argument and the field inside it, so a bad value in nested options
  // can be found.
  EXPECT_EQ(
      test::error_text(
          test::call_plugin(tray, app, "new", json{{"options", {{"title", false}}}}).answer()),
      "invalid args `options` for command `new`: `title`: invalid type: boolean `false`, "
      "expected a string");
  EXPECT_FALSE(test::call_plugin(tray, app, "set_badge", json{{"rid", rid}}).handled);
}

TEST(DbusMenuLayout, FollowsTheMenuAndActivatesEntries) {
  auto hub = std::make_shared<MenuHub>();
  // Declared before the exported menu because its callback holds a reference to this vector. The
  // callback just records texts, so clicking Quit doesn't end the test process.
  std::vector<std::string> predefined;
  DbusMenu exported(hub, [&](const MenuItem& i) { predefined.push_back(i.text()); });
  auto menu = std::make_shared<MenuItem>(MenuKind::Menu, "m", hub);
  auto mute = std::make_shared<MenuItem>(MenuKind::Check, "mute", hub);
  mute->set_text("&Mute");
  auto sub = std::make_shared<MenuItem>(MenuKind::Submenu, "sub", hub);
  sub->set_text("More");
  auto quit = std::make_shared<MenuItem>(MenuKind::Predefined, "quit", hub);
  quit->set_predefined(PredefinedAction::Quit);
  quit->set_text("Quit");
  auto services = std::make_shared<MenuItem>(MenuKind::Predefined, "services", hub);
  services->set_predefined(PredefinedAction::Services);
  ASSERT_TRUE(sub->insert({quit, services}, std::nullopt));
  ASSERT_TRUE(menu->insert({mute, sub}, std::nullopt));
  // Sets the root after the tree is built; the layout below is then read from the finished menu.
  exported.set_root(menu);

  auto text = [&] {
    // Parent 0 is the root and depth -1 asks for all levels. A new GVariant starts with a floating
    // reference; sinking it makes this lambda the owner, so the unref below releases it.
    GVariant* v = g_variant_ref_sink(exported.layout(0, -1));
    gchar* printed = g_variant_print(v, FALSE);
    // Copied before g_free() releases the printed text.
    std::string out = printed;
    g_free(printed);
    g_variant_unref(v);
    return out;
  };
  // Ids follow the menu from top to bottom, children after their parent: mute 1, sub 2, quit 3.
  // The "&" mnemonic becomes "_", and the Services entry is left out of the layout and gets no id.
  EXPECT_EQ(text(),
            "(0, {'children-display': <'submenu'>}, "
            "[<(1, {'label': <'_Mute'>, 'enabled': <true>, 'visible': <true>, "
            "'toggle-type': <'checkmark'>, 'toggle-state': <0>}, @av [])>, "
            "<(2, {'label': <'More'>, 'enabled': <true>, 'visible': <true>, "
            "'children-display': <'submenu'>}, "
            "[<(3, {'label': <'Quit'>, 'enabled': <true>, 'visible': <true>}, @av [])>])>])");

  // Read before the click, to be compared with the value after it.
  const unsigned revision = exported.revision();
  EXPECT_TRUE(exported.event(1, "clicked"));
  EXPECT_TRUE(mute->checked()) << "a click on a check entry toggles it";
  EXPECT_GT(exported.revision(), revision) << "and the host is told to fetch the layout again";
  // A predefined entry is passed to the callback given to DbusMenu, where its text is recorded.
  EXPECT_TRUE(exported.event(3, "clicked"));
  EXPECT_EQ(predefined, std::vector<std::string>{"Quit"});
  // The return value tells whether the id is known, not whether anything happened: an event other
  // than a click on entry 2 gives true, a click on the unknown id 9 gives false.
  EXPECT_TRUE(exported.event(2, "hovered"));
  EXPECT_FALSE(exported.event(9, "clicked"));

  // mute is still checked from the first click, so a toggle here would show as unchecked. The
  // event itself is still accepted.
  mute->set_enabled(false);
  EXPECT_TRUE(exported.event(1, "clicked"));
  EXPECT_TRUE(mute->checked()) << "a disabled entry does nothing";

  // An item outside the exported menu changes nothing of it.
  const unsigned before = exported.revision();
  // This item uses the same hub as the exported menu but was never inserted in it, so setting its
  // text must not make the host fetch the layout again.
  auto elsewhere = std::make_shared<MenuItem>(MenuKind::MenuItem, "x", hub);
  elsewhere->set_text("x");
  EXPECT_EQ(exported.revision(), before);
}

}  // namespace
}  // namespace wendro::app
