// The menu model, accelerators and the menu module's commands.
#include <gdk/gdk.h>
#include <gtest/gtest.h>

#include "tests/support/fake_app_handle.h"
#include "tests/support/plugin_call.h"
#include "wendro/host/window_layer.h"
#include "wendro/modules/menu/accelerator.h"
#include "wendro/modules/menu/menu_item.h"
#include "wendro/modules/menu/menu_plugin.h"
#include "wendro/modules/menu/menu_widgets.h"

namespace wendro::app {
namespace {

using nlohmann::json;

// Modifier names are read in any of the spellings and cases listed, and a letter gives its
// lower-case keyval even with Shift: "CmdOrCtrl+Shift+N" becomes `GDK_KEY_n` plus two mask bits.
// In "Ctrl++" the second plus is the key itself, not a separator, and spaces around a separator
// are ignored.
TEST(Accelerator, ReadsModifiersAndKeys) {
  struct Case {
    const char* text;
    unsigned keyval;
    unsigned modifiers;
  } cases[] = {
      {"CmdOrCtrl+Shift+N", GDK_KEY_n, GDK_CONTROL_MASK | GDK_SHIFT_MASK},
      {"ctrl+q", GDK_KEY_q, GDK_CONTROL_MASK},
      {"Alt+F4", GDK_KEY_F4, GDK_MOD1_MASK},
      {"F24", GDK_KEY_F24, 0},
      {"Super+KeyA", GDK_KEY_a, GDK_SUPER_MASK},
      {"Control+Digit7", GDK_KEY_7, GDK_CONTROL_MASK},
      {"Ctrl+Plus", GDK_KEY_plus, GDK_CONTROL_MASK},
      {"Ctrl++", GDK_KEY_plus, GDK_CONTROL_MASK},
      {"Shift + ArrowUp", GDK_KEY_Up, GDK_SHIFT_MASK},
      {"Option+Escape", GDK_KEY_Escape, GDK_MOD1_MASK},
  };
  for (const auto& c : cases) {
    auto acc = parse_accelerator(c.text);
    ASSERT_TRUE(acc) << c.text << ": " << acc.error();
    EXPECT_EQ(acc->keyval, c.keyval) << c.text;
    EXPECT_EQ(acc->modifiers, c.modifiers) << c.text;
    // The text is kept as it was written, so "Shift + ArrowUp" keeps its spaces although parsing
    // skips them.
    EXPECT_EQ(acc->text, c.text);
  }
}

TEST(Accelerator, RefusesWhatIsNoAccelerator) {
  // "Ctrl+" and "Ctrl+Shift" both end without a key, the latter because its last part is a
  // modifier name. "Ctrl++A" has a gap between its separators, unlike "Ctrl++", where the plus is
  // last and serves as the key. Function keys stop at F24. The non-ASCII key is quoted back whole,
  // with both of its bytes.
  const std::pair<const char*, const char*> cases[] = {
      {"", "invalid accelerator ``: it is empty"},
      {"Ctrl+", "invalid accelerator `Ctrl+`: no key after the modifiers"},
      {"Ctrl+Shift", "invalid accelerator `Ctrl+Shift`: no key after the modifiers"},
      {"Hyper+A", "invalid accelerator `Hyper+A`: unknown modifier `Hyper`"},
      {"Ctrl+Nope", "invalid accelerator `Ctrl+Nope`: unknown key `Nope`"},
      {"F25", "invalid accelerator `F25`: unknown key `F25`"},
      {"Ctrl++A", "invalid accelerator `Ctrl++A`: an empty part"},
      {"Ctrl+\xc3\xa4", "invalid accelerator `Ctrl+\xc3\xa4`: unknown key `\xc3\xa4`"},
  };
  for (const auto& [text, error] : cases) {
    auto acc = parse_accelerator(text);
    ASSERT_FALSE(acc) << text;
    EXPECT_EQ(acc.error(), error);
  }
}

TEST(MenuWidgets, MnemonicLabels) {
  // GTK marks a mnemonic with an underscore, so `&` becomes `_` and a literal underscore is
  // doubled to stay visible. `&&` is one plain ampersand, and an `&` at the end stays because no
  // letter follows it to be marked.
  const std::pair<const char*, const char*> cases[] = {
      {"&File", "_File"},
      {"Save && Quit", "Save & Quit"},
      {"snake_case", "snake__case"},
      {"End &", "End &"},
      {"Plain", "Plain"},
  };
  for (const auto& [text, label] : cases) EXPECT_EQ(MenuWidgets::mnemonic_label(text), label);
}

// Logs changes in the order they arrive. It keeps the item's id and not a pointer, so the log can
// be compared with a plain list and does not depend on the item's lifetime.
struct Recorder : MenuHub::Listener {
  std::vector<std::pair<std::string, MenuChange>> seen;
  void menu_changed(MenuItem& item, MenuChange change) override {
    seen.emplace_back(item.id(), change);
  }
};

// Builds items directly on the model, without the command layer. Items made by one test share its
// hub, so a single listener there hears about all of them.
class MenuModel : public ::testing::Test {
 protected:
  std::shared_ptr<MenuItem> make(MenuKind kind, std::string id) {
    return std::make_shared<MenuItem>(kind, std::move(id), hub);
  }
  std::vector<std::string> ids(const MenuItem& m) {
    std::vector<std::string> out;
    for (const auto& c : m.children()) out.push_back(c->id());
    return out;
  }
  std::shared_ptr<MenuHub> hub = std::make_shared<MenuHub>();
};

TEST_F(MenuModel, InsertRemoveAndFind) {
  auto menu = make(MenuKind::Menu, "m");
  auto a = make(MenuKind::MenuItem, "a"), b = make(MenuKind::MenuItem, "b");
  auto sub = make(MenuKind::Submenu, "sub"), deep = make(MenuKind::Check, "deep");
  // Without a position the items go at the end, in the order given.
  ASSERT_TRUE(menu->insert({a, b}, std::nullopt));
  // Position 1 puts the submenu between `a` and `b`. A position equal to the number of items is
  // allowed too: the next line inserts at 0 into an empty submenu.
  ASSERT_TRUE(menu->insert({sub}, 1));
  ASSERT_TRUE(sub->insert({deep, b}, 0));  // one item in two containers is fine
  EXPECT_EQ(ids(*menu), (std::vector<std::string>{"a", "sub", "b"}));

  // One past the last allowed position, 3: the insert fails and leaves the menu as it was.
  auto past = menu->insert({make(MenuKind::MenuItem, "x")}, 4);
  ASSERT_FALSE(past);
  EXPECT_EQ(past.error(), "position 4 is out of range: the menu has 3 items");
  EXPECT_EQ(menu->children().size(), 3u);

  // The search goes down into submenus: `deep` is a child of `sub`, not of `menu`.
  EXPECT_EQ(menu->find("deep"), deep);
  EXPECT_EQ(menu->find("b"), b) << "the menu's own child, before the submenu's";
  EXPECT_EQ(menu->find("none"), nullptr);

  EXPECT_EQ(menu->remove_at(0), a);
  // A position past the end gives null, not an error, unlike an insert there.
  EXPECT_EQ(menu->remove_at(5), nullptr);
  EXPECT_TRUE(menu->remove(*b));
  // `b` is still a child of `sub`, but removal from `menu` looks at the menu's own children, so
  // the second try finds nothing.
  EXPECT_FALSE(menu->remove(*b));
  EXPECT_FALSE(menu->remove(*deep)) << "only direct children are removed";
  EXPECT_EQ(ids(*menu), (std::vector<std::string>{"sub"}));

  // An item that is no container refuses children, and the error names its kind.
  auto leaf = make(MenuKind::MenuItem, "leaf");
  auto into_leaf = leaf->insert({a}, std::nullopt);
  ASSERT_FALSE(into_leaf);
  EXPECT_EQ(into_leaf.error(), "a MenuItem holds no items");
}

TEST_F(MenuModel, NothingEndsUpInsideItself) {
  auto menu = make(MenuKind::Menu, "m");
  auto outer = make(MenuKind::Submenu, "outer"), inner = make(MenuKind::Submenu, "inner");
  auto item = make(MenuKind::MenuItem, "item");
  // Builds the chain menu, outer, inner. A cycle in it would leave a search down through the
  // submenus without an end, so insert has to refuse one.
  ASSERT_TRUE(outer->insert({inner}, std::nullopt));
  ASSERT_TRUE(menu->insert({outer}, std::nullopt));

  struct Case {
    std::shared_ptr<MenuItem> into;
    std::vector<std::shared_ptr<MenuItem>> items;
    const char* error;
  } cases[] = {
      {inner, {inner}, "a menu cannot be put into itself"},
      {inner, {outer}, "a menu cannot be put into one of its own submenus"},
      {inner, {item, outer}, "a menu cannot be put into one of its own submenus"},
      {inner, {menu}, "a Menu cannot be put into another menu; use a Submenu"},
      {menu, {menu}, "a Menu cannot be put into another menu; use a Submenu"},
  };
  // Two orders show in these cases. A `Menu` is refused for its kind first, even where it would
  // also be inside itself. And `item` in front of `outer` would be acceptable alone, but the whole
  // list is checked before anything is added.
  for (const auto& c : cases) {
    auto r = c.into->insert(c.items, std::nullopt);
    ASSERT_FALSE(r) << c.error;
    EXPECT_EQ(r.error(), c.error);
  }
  EXPECT_TRUE(inner->children().empty()) << "a refused insert adds none of its items";
  EXPECT_EQ(menu->children().size(), 1u);
}

TEST_F(MenuModel, ChangesReachTheHubOnlyWhenSomethingChanges) {
  Recorder recorder;
  // The hub is given the address of a local object, so the recorder has to be taken out again
  // before this test ends.
  hub->add(&recorder);
  auto check = make(MenuKind::Check, "c");
  auto sub = make(MenuKind::Submenu, "s");
  check->set_text("Mute");
  // The same text again: no second event is expected.
  check->set_text("Mute");
  check->set_checked(true);
  check->set_enabled(false);
  check->set_accelerator(*parse_accelerator("Ctrl+M"));
  // Parsed separately from the one before, so the accelerators are compared by value and not by
  // identity.
  check->set_accelerator(*parse_accelerator("Ctrl+M"));
  // The event for this insert carries the submenu's id "s", because it is the container whose
  // children changed.
  ASSERT_TRUE(sub->insert({check}, std::nullopt));
  hub->remove(&recorder);
  // The recorder is already out of the hub, so this real change must not appear in its list.
  check->set_text("gone");
  EXPECT_EQ(recorder.seen,
            (std::vector<std::pair<std::string, MenuChange>>{{"c", MenuChange::Text},
                                                             {"c", MenuChange::Checked},
                                                             {"c", MenuChange::Enabled},
                                                             {"c", MenuChange::Accelerator},
                                                             {"s", MenuChange::Children}}));
}

// The menu module's commands on a web view without a window of its own.
class MenuCommands : public ::testing::Test {
 protected:
  // Runs a command that must succeed and returns its value; `error` below is the counterpart for
  // one that must fail.
  json ok(const std::string& command, json args) {
    return test::ok_value(test::call_plugin(plugin, app, command, std::move(args)).answer());
  }
  std::string error(const std::string& command, json args) {
    return test::error_text(test::call_plugin(plugin, app, command, std::move(args)).answer());
  }
  // [rid, id] of a new item.
  json make(const char* kind, json options) {
    return ok("new", {{"kind", kind}, {"options", std::move(options)}});
  }
  // The message is spelled out here, so a change in the wording that pages receive makes the tests
  // fail.
  std::string invalid(json rid) { return "The resource id " + rid.dump() + " is invalid."; }

  test::FakeAppHandle app;
  WindowLayer windows;
  // Declared after `app` and `windows` because it is built from them: members are constructed in
  // this order and destroyed in reverse, so the plugin goes first.
  MenuPlugin plugin{windows, app, std::make_shared<MenuHub>()};
};

TEST_F(MenuCommands, BuildAndReadMenus) {
  auto open = make("MenuItem", {{"id", "open"}, {"text", "&Open"}, {"accelerator", "Ctrl+O"}});
  EXPECT_EQ(open[1], "open");
  auto mute = make("Check", {{"text", "Mute"}, {"checked", true}});
  EXPECT_TRUE(mute[1].get<std::string>().starts_with("wendro-menu-")) << "an id is made up";
  auto sep = make("Predefined", {{"item", "Separator"}});
  // A predefined item is given either as a plain name or as an object whose key is the name and
  // whose value holds its details.
  auto about = make("Predefined", {{"item", {{"About", {{"name", "Till"}}}}}});
  // Items are passed as pairs of rid and kind. The pairs stay JSON arrays since their first
  // element is a number; nlohmann would turn a list of pairs that all begin with a string into an
  // object.
  auto sub =
      make("Submenu", {{"text", "File"}, {"items", {{open[0], "MenuItem"}, {mute[0], "Check"}}}});
  auto menu = make("Menu", {{"items", {{sub[0], "Submenu"}}}});

  // Reading gives triples of rid, id and kind, with the rids that were handed out at creation.
  EXPECT_EQ(ok("items", {{"rid", sub[0]}, {"kind", "Submenu"}}),
            json::array({{open[0], "open", "MenuItem"}, {mute[0], mute[1], "Check"}}));
  EXPECT_EQ(
      ok("append", {{"rid", sub[0]}, {"kind", "Submenu"}, {"items", {{sep[0], "Predefined"}}}}),
      nullptr);
  EXPECT_EQ(
      ok("prepend", {{"rid", sub[0]}, {"kind", "Submenu"}, {"items", {{about[0], "Predefined"}}}}),
      nullptr);
  // "open" sits one level down, in the submenu, and is found from the top menu under its existing
  // rid.
  EXPECT_EQ(ok("get", {{"rid", menu[0]}, {"kind", "Menu"}, {"id", "open"}}),
            json::array({open[0], "open", "MenuItem"}));
  EXPECT_EQ(ok("get", {{"rid", menu[0]}, {"kind", "Menu"}, {"id", "nothing"}}), nullptr);
  // The text is the item's standard label; the name given in its details does not change it.
  EXPECT_EQ(ok("text", {{"rid", about[0]}, {"kind", "Predefined"}}), "About");
  EXPECT_EQ(ok("text", {{"rid", sep[0]}, {"kind", "Predefined"}}), "");

  EXPECT_EQ(ok("is_checked", {{"rid", mute[0]}, {"kind", "Check"}}), true);
  ok("set_checked", {{"rid", mute[0]}, {"kind", "Check"}, {"checked", false}});
  EXPECT_EQ(ok("is_checked", {{"rid", mute[0]}, {"kind", "Check"}}), false);
  ok("set_enabled", {{"rid", open[0]}, {"kind", "MenuItem"}, {"enabled", false}});
  EXPECT_EQ(ok("is_enabled", {{"rid", open[0]}, {"kind", "MenuItem"}}), false);
  ok("set_text", {{"rid", open[0]}, {"kind", "MenuItem"}, {"text", "Open…"}});
  EXPECT_EQ(ok("text", {{"rid", open[0]}, {"kind", "MenuItem"}}), "Open…");
  // Null is accepted in place of an accelerator text.
  EXPECT_EQ(
      ok("set_accelerator", {{"rid", open[0]}, {"kind", "MenuItem"}, {"accelerator", nullptr}}),
      nullptr);

  // Removing hands back the item; after its rid was closed, a new rid is handed out.
  ASSERT_TRUE(app.resources("main")->close(open[0].get<Rid>()));
  // After the append and the prepend the order is About, open, Mute, separator, so position 1 is
  // "open".
  auto removed = ok("remove_at", {{"rid", sub[0]}, {"kind", "Submenu"}, {"position", 1}});
  EXPECT_EQ(removed[1], "open");
  EXPECT_NE(removed[0], open[0]);
  EXPECT_EQ(ok("remove_at", {{"rid", sub[0]}, {"kind", "Submenu"}, {"position", 9}}), nullptr);
  EXPECT_EQ(ok("remove", {{"rid", sub[0]}, {"kind", "Submenu"}, {"item", {mute[0], "Check"}}}),
            nullptr);
  // The command form reports a second removal as an error, where the model's `remove` just returns
  // false.
  EXPECT_EQ(error("remove", {{"rid", sub[0]}, {"kind", "Submenu"}, {"item", {mute[0], "Check"}}}),
            "the item is not in this menu");
  // Taking an item out of a menu leaves its rid usable, so it can be put back, this time at the
  // front.
  EXPECT_EQ(
      ok("insert",
         {{"rid", sub[0]}, {"kind", "Submenu"}, {"items", {{mute[0], "Check"}}}, {"position", 0}}),
      nullptr);
  EXPECT_EQ(ok("items", {{"rid", sub[0]}, {"kind", "Submenu"}})[0][1], mute[1]);
}

TEST_F(MenuCommands, DefaultMenu) {
  auto menu = ok("create_default", json::object());
  auto subs = ok("items", {{"rid", menu[0]}, {"kind", "Menu"}});
  std::vector<std::string> texts;
  // Each entry is a triple, so `s[0]` is the rid to ask with. The labels come back with their `&`
  // marks, not in GTK's underscore form.
  for (const auto& s : subs) texts.push_back(ok("text", {{"rid", s[0]}, {"kind", "Submenu"}}));
  EXPECT_EQ(texts, (std::vector<std::string>{"&File", "&Edit", "&View", "&Window", "&Help"}));
  auto edit = ok("items", {{"rid", subs[1][0]}, {"kind", "Submenu"}});
  // Asserted before the indexing below, which relies on there being a fifth entry.
  ASSERT_EQ(edit.size(), 8u);
  EXPECT_EQ(ok("text", {{"rid", edit[4][0]}, {"kind", "Predefined"}}), "Copy");
}

TEST_F(MenuCommands, BadInputIsRefusedClearly) {
  auto item = make("MenuItem", {{"text", "Item"}});
  auto sub = make("Submenu", {{"text", "Sub"}});
  auto menu = make("Menu", json::object());
  const json r = item[0], s = sub[0], m = menu[0];
  // Each call names something that does not fit: an item addressed as a menu, a menu addressed as
  // a submenu, a child given with the wrong kind, a rid of another kind, and a rid that was not
  // handed out. The loop checks that they all fail, and the lines after it pin the text of the
  // first four.
  const std::pair<std::string, json> calls[] = {
      {"append", {{"rid", r}, {"kind", "Menu"}, {"items", json::array()}}},
      {"items", {{"rid", m}, {"kind", "Submenu"}}},
      {"append", {{"rid", m}, {"kind", "Menu"}, {"items", {{r, "Check"}}}}},
      {"set_as_window_menu", {{"rid", s}}},
      {"popup", {{"rid", 999}, {"kind", "Menu"}}},
  };
  for (const auto& [command, args] : calls)
    EXPECT_NE(error(command, args), "<no error>") << command;
  // A rid of the wrong kind gets the same answer as one that does not exist.
  EXPECT_EQ(error("append", calls[0].second), invalid(r));
  EXPECT_EQ(error("items", calls[1].second), invalid(m));
  // The menu is fine here, so the message names the child's rid.
  EXPECT_EQ(error("append", calls[2].second), invalid(r));
  EXPECT_EQ(error("set_as_window_menu", calls[3].second), invalid(s));

  EXPECT_EQ(error("append", {{"rid", s}, {"kind", "Submenu"}, {"items", {{s, "Submenu"}}}}),
            "a menu cannot be put into itself");
  // The rid and the kind agree in these calls; it is the command that has no meaning for that
  // kind, and the error says so instead of calling the rid invalid.
  EXPECT_EQ(error("is_checked", {{"rid", r}, {"kind", "MenuItem"}}),
            "`is_checked` does not apply to a MenuItem");
  EXPECT_EQ(error("set_icon", {{"rid", r}, {"kind", "MenuItem"}, {"icon", nullptr}}),
            "`set_icon` does not apply to a MenuItem");
  EXPECT_EQ(error("text", {{"rid", m}, {"kind", "Menu"}}), "`text` does not apply to a Menu");
  EXPECT_EQ(error("set_as_help_menu_for_nsapp", {{"rid", s}}),
            "`set_as_help_menu_for_nsapp` is only available on macOS; on this system use "
            "`set_as_window_menu`");
  // A real menu gets past the rid check and fails at the next step, as this fixture has no window.
  EXPECT_EQ(error("set_as_window_menu", {{"rid", m}}), "window not found");
  EXPECT_EQ(error("new", {{"kind", "Gadget"}}),
            "invalid args `kind` for command `new`: unknown variant `Gadget`, expected one of "
            "`MenuItem`, `Predefined`, `Check`, `Icon`, `Submenu`, `Menu`");
  // An error inside `options` names the argument and then the field in it.
  EXPECT_EQ(error("new", {{"kind", "MenuItem"}, {"options", {{"text", 5}}}}),
            "invalid args `options` for command `new`: `text`: invalid type: integer `5`, "
            "expected a string");
  EXPECT_EQ(error("new", {{"kind", "Predefined"}, {"options", {{"item", "Teleport"}}}}),
            "invalid args `options` for command `new`: `item`: unknown predefined item `Teleport`");
  // A bad accelerator is reported in the parser's own words, without the "invalid args" prefix.
  EXPECT_EQ(error("new", {{"kind", "MenuItem"}, {"options", {{"accelerator", "Ctrl+"}}}}),
            "invalid accelerator `Ctrl+`: no key after the modifiers");

  // Icons: bytes that are no image, numbers that are no bytes, a rid that names no image,
  // a path while no file-system plug-in offers to read it.
  const std::pair<json, std::string> icons[] = {
      {json::array({1, 2, 3, 4}), "unsupported image format: "},
      {json::array({1, 300}), "an image as bytes must be an array of numbers from 0 to 255"},
      {"/nonexistent/icon.png", "forbidden path: /nonexistent/icon.png"},
      {r, invalid(r)},
  };
  for (const auto& [icon, text] : icons) {
    auto e = error("new", {{"kind", "Icon"}, {"options", {{"text", "I"}, {"icon", icon}}}});
    // Compared by prefix, because the text for an unsupported format goes on after the colon.
    EXPECT_TRUE(e.starts_with(text)) << icon.dump() << ": " << e;
  }

  // A closed menu is gone for every command, also as an argument.
  ASSERT_TRUE(app.resources("main")->close(m.get<Rid>()));
  EXPECT_EQ(error("items", {{"rid", m}, {"kind", "Menu"}}), invalid(m));
  // The child's rid is resolved before its kind is judged: a live `Menu` would be refused as a
  // child too, but with another message.
  EXPECT_EQ(error("append", {{"rid", s}, {"kind", "Submenu"}, {"items", {{m, "Menu"}}}}),
            invalid(m));
}

}  // namespace
}  // namespace wendro::app
