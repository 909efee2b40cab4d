/*
 * Drives the event plugin by the route a page's command takes and checks two things: the answer
 * handed to the resolver, and the scripts the fake application recorded for web view "main". The
 * fixture builds a command call, passes it to the plugin and reads back what the resolver stored.
 * The hub, the id counter and the listeners live in the fixture, so a test starts without
 * listeners from the one before. Expected scripts are built with the page script functions, using
 * the ids that `listen` answered, so answer and script must agree.
 */
#include "wendro/event/event_plugin.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "tests/support/fake_app_handle.h"
#include "wendro/page/event_scripts.h"
#include "wendro/page/page_scripts.h"

namespace wendro::event {
namespace {

using wendro::test::FakeAppHandle;

// The tail shared by the refusals of a malformed name; the tests put the argument and command in
// front of it.
constexpr const char* kNameText =
    "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.";

class EventPluginTest : public ::testing::Test {
 protected:
  // Calls `command` from web view "main" and returns the answer it gave (none: unanswered).
  std::optional<ipc::Answer> call(const std::string& command, ipc::Body args,
                                  bool* handled = nullptr) {
    // The resolver's lambda holds a share of this slot, so the slot stays valid even if the
    // resolver outlives the call. The slot is read as soon as `handle` returns, so a command that
    // answered later would count as unanswered.
    auto answer = std::make_shared<std::optional<ipc::Answer>>();
    ipc::CommandCall c;
    c.command = command;
    c.args = std::move(args);
    c.window_label = "main";
    c.webview_label = "main";
    c.page = app.page("main");
    c.resolver = ipc::Resolver([answer](ipc::Answer a) { *answer = std::move(a); });
    // Whether the command was taken and whether it was answered are separate results. A caller
    // that wants the first passes `handled`.
    const bool h = plugin.handle(c, app);
    if (handled) *handled = h;
    return *answer;
  }
  // Unwraps a successful answer. A missing answer records a failure and yields JSON null, so the
  // test goes on without reading an empty optional; the recorded failure still counts where null
  // is the expected value.
  static nlohmann::json ok(const std::optional<ipc::Answer>& a) {
    EXPECT_TRUE(a.has_value());
    if (!a) return nullptr;
    EXPECT_TRUE(a->ok) << std::get<nlohmann::json>(a->body);
    return std::get<nlohmann::json>(a->body);
  }
  // The mirror of `ok` for refusals. An unexpected success yields "<no error>", which matches none
  // of the expected texts, so the comparison in the test fails and shows it.
  static std::string error(const std::optional<ipc::Answer>& a) {
    EXPECT_TRUE(a.has_value());
    if (!a || a->ok) return "<no error>";
    return std::get<nlohmann::json>(a->body).get<std::string>();
  }

  // Members are built in this order and destroyed in reverse: the hub is made from `app` and
  // `ids`, and the plugin from the hub, so those must stay above it.
  FakeAppHandle app{{"main"}};
  EventIdCounter ids;
  std::shared_ptr<EventHub> hub = std::make_shared<EventHub>(app, ids);
  EventPlugin plugin{hub};
};

// The script is searched for one global name and not compared whole, so its other text can change
// without touching this test.
TEST_F(EventPluginTest, IsTheEventModuleWithItsPageScript) {
  EXPECT_EQ(plugin.name(), "event");
  const auto script = plugin.page_script();
  ASSERT_TRUE(script.has_value());
  EXPECT_NE(script->find("__WENDRO_EVENT_PLUGIN_INTERNALS__"), std::string::npos);
}

// Follows one event from registration to delivery. Two listeners of the same event in the same web
// view show that ids grow and that one emit serves both.
TEST_F(EventPluginTest, ListenAnswersTheIdAndEmitDeliversToIt) {
  const nlohmann::json target = {{"kind", "Any"}};
  const auto first =
      ok(call("listen", nlohmann::json{{"event", "saved"}, {"target", target}, {"handler", 41}}));
  const auto second =
      ok(call("listen", nlohmann::json{{"event", "saved"}, {"target", target}, {"handler", 42}}));
  // The page gets a bare number, not an object, and hands that same number back as `eventId` to
  // stop listening.
  ASSERT_TRUE(first.is_number_unsigned());
  EXPECT_GT(second.get<EventId>(), first.get<EventId>());
  // A `listen` evaluates one registration script, so two calls leave two, in call order.
  ASSERT_EQ(app.scripts().size(), 2u);
  // The callback id 41 and the target travel into the script as the page gave them; only the event
  // id is made on the native side.
  EXPECT_EQ(app.scripts()[0].script,
            page::listen_registration_script("saved", first.get<EventId>(),
                                             to_json(EventTarget::any()).dump(), 41));

  // Drops the registration scripts, so the counts below are of deliveries alone.
  app.clear_scripts();
  // The braced `{1, 2}` becomes a JSON array because its elements are not pairs starting with a
  // string. It therefore reaches the page as the text `[1,2]`.
  EXPECT_EQ(ok(call("emit", nlohmann::json{{"event", "saved"}, {"payload", {1, 2}}})), nullptr);
  // Two listeners but one script: the ids of a web view are gathered into a single delivery, in
  // the order they were registered.
  ASSERT_EQ(app.scripts().size(), 1u);
  EXPECT_EQ(
      app.scripts()[0].script,
      page::event_delivery_script("saved", "[1,2]", {first.get<EventId>(), second.get<EventId>()}));

  // Without a payload the page receives null.
  app.clear_scripts();
  EXPECT_EQ(ok(call("emit", nlohmann::json{{"event", "saved"}})), nullptr);
  ASSERT_EQ(app.scripts().size(), 1u);
  // The closing brace in the searched text pins null as the whole payload, not the start of
  // something longer.
  EXPECT_NE(app.scripts()[0].script.find("payload: null}"), std::string::npos);
}

// The JSON library stores a literal such as 41 as a signed integer but a parsed non-negative
// number as unsigned. The other tests use the first form and this one the second, so the argument
// reader has to take both.
TEST_F(EventPluginTest, ListenReadsArgumentsAsThePageSendsThem) {
  // Numbers parsed from the page's text, the largest callback id included.
  const auto id = ok(call(
      "listen",
      nlohmann::json::parse(
          R"({"event":"wendro://resize","target":{"kind":"WebviewWindow","label":"main"},"handler":4294967295})")));
  ASSERT_EQ(app.scripts().size(), 1u);
  EXPECT_EQ(app.scripts()[0].script,
            page::listen_registration_script("wendro://resize", id.get<EventId>(),
                                             to_json(EventTarget::webview_window("main")).dump(),
                                             4294967295u));
}

// The same two listeners, one for Any and one for window "main", are emitted to twice. The label
// "main" selects both; window "other" leaves only the listener for Any.
TEST_F(EventPluginTest, EmitToUsesTheTarget) {
  const auto any = ok(call(
      "listen", nlohmann::json{{"event", "e"}, {"target", {{"kind", "Any"}}}, {"handler", 1}}));
  const auto win =
      ok(call("listen", nlohmann::json{{"event", "e"},
                                       {"target", {{"kind", "Window"}, {"label", "main"}}},
                                       {"handler", 2}}));
  app.clear_scripts();
  EXPECT_EQ(ok(call("emit_to", nlohmann::json{{"target", {{"kind", "AnyLabel"}, {"label", "main"}}},
                                              {"event", "e"},
                                              {"payload", "x"}})),
            nullptr);
  ASSERT_EQ(app.scripts().size(), 1u);
  EXPECT_EQ(app.scripts()[0].script,
            page::event_delivery_script("e", "\"x\"", {any.get<EventId>(), win.get<EventId>()}));

  // This emit also leaves out the payload, so the expected script carries null here too.
  app.clear_scripts();
  EXPECT_EQ(ok(call("emit_to", nlohmann::json{{"target", {{"kind", "Window"}, {"label", "other"}}},
                                              {"event", "e"}})),
            nullptr);
  ASSERT_EQ(app.scripts().size(), 1u);
  EXPECT_EQ(app.scripts()[0].script,
            page::event_delivery_script("e", "null", {any.get<EventId>()}));
}

// Removing an id that was never given is not an error, so a page may unlisten without knowing
// whether the listener still exists.
TEST_F(EventPluginTest, UnlistenAnswersNullAlsoForUnknownIds) {
  const auto id = ok(call(
      "listen", nlohmann::json{{"event", "e"}, {"target", {{"kind", "Any"}}}, {"handler", 1}}));
  EXPECT_EQ(ok(call("unlisten", nlohmann::json{{"event", "e"}, {"eventId", 999999}})), nullptr);
  // `id` is the JSON value that `listen` answered, passed back unchanged as a page would do.
  EXPECT_EQ(ok(call("unlisten", nlohmann::json{{"event", "e"}, {"eventId", id}})), nullptr);
  app.clear_scripts();
  EXPECT_EQ(ok(call("emit", nlohmann::json{{"event", "e"}})), nullptr);
  EXPECT_TRUE(app.scripts().empty());  // unlisten evaluates nothing, and nobody listens now
}

// Goes through the refusals command by command. The texts name the argument at fault and the
// command, so a changed word here is a change a page can see.
TEST_F(EventPluginTest, BadArgumentsAreRefusedAndChangeNothing) {
  const nlohmann::json any = {{"kind", "Any"}};
  struct Case {
    std::string command;
    // Holds a whole body and not just JSON, so the table can also carry a raw bytes payload.
    ipc::Body args;
    std::string text;
  };
  // Handler bounds are tried on either side: -1 is below zero and 4294967296 is 2^32, one past the
  // largest u32. The string "7" is refused rather than converted. An array body reads as a missing
  // key, while a bytes body has a text of its own.
  const Case cases[] = {
      {"listen", nlohmann::json{{"event", "a b"}, {"target", any}, {"handler", 1}},
       std::string("invalid args `event` for command `listen`: ") + kNameText},
      {"unlisten", nlohmann::json{{"event", "a.b"}, {"eventId", 1}},
       std::string("invalid args `event` for command `unlisten`: ") + kNameText},
      {"emit", nlohmann::json{{"event", "it's"}},
       std::string("invalid args `event` for command `emit`: ") + kNameText},
      {"emit_to", nlohmann::json{{"target", any}, {"event", "x y"}},
       std::string("invalid args `event` for command `emit_to`: ") + kNameText},
      {"listen", nlohmann::json{{"target", any}, {"handler", 1}},
       "invalid args `event` for command `listen`: command listen missing required key event"},
      {"listen", nlohmann::json{{"event", 5}, {"target", any}, {"handler", 1}},
       "invalid args `event` for command `listen`: invalid type: integer `5`, expected a string"},
      {"listen", nlohmann::json{{"event", "e"}, {"handler", 1}},
       "invalid args `target` for command `listen`: command listen missing required key target"},
      {"listen", nlohmann::json{{"event", "e"}, {"target", {{"kind", "Window"}}}, {"handler", 1}},
       "invalid args `target` for command `listen`: missing field `label`"},
      {"listen", nlohmann::json{{"event", "e"}, {"target", any}, {"handler", "7"}},
       "invalid args `handler` for command `listen`: invalid type: string \"7\", expected u32"},
      {"listen", nlohmann::json{{"event", "e"}, {"target", any}, {"handler", -1}},
       "invalid args `handler` for command `listen`: invalid value: integer `-1`, expected u32"},
      {"listen", nlohmann::json{{"event", "e"}, {"target", any}, {"handler", 4294967296}},
       "invalid args `handler` for command `listen`: invalid value: integer `4294967296`, expected "
       "u32"},
      {"unlisten", nlohmann::json{{"event", "e"}},
       "invalid args `eventId` for command `unlisten`: command unlisten missing required key "
       "eventId"},
      // emit_to reads its target before the name.
      {"emit_to", nlohmann::json{{"event", "x y"}},
       "invalid args `target` for command `emit_to`: command emit_to missing required key target"},
      {"emit", nlohmann::json::array(),
       "invalid args `event` for command `emit`: command emit missing required key event"},
      {"emit", ipc::Bytes{1, 2},
       "invalid args `event` for command `emit`: command emit expected a value for key event but "
       "the IPC call used a bytes payload"},
  };
  // Registered on the hub directly, past the plugin's argument reading. Its own script is cleared
  // next, so a script found at the end can only come from a call that should have been refused.
  hub->listen("main", app.page("main"), "e", EventTarget::any(), 1);
  app.clear_scripts();
  for (const auto& c : cases) {
    EXPECT_EQ(error(call(c.command, c.args)), c.text);
  }
  EXPECT_TRUE(app.scripts().empty());
}

// The listener must be there first: with nobody listening, an emit has no web view to reach and
// answers null. Here the hub still knows the listener after its web view went away, and the failed
// delivery becomes the answer.
TEST_F(EventPluginTest, EmitToAGoneWebViewIsAnsweredWithTheFailure) {
  ok(call("listen", nlohmann::json{{"event", "e"}, {"target", {{"kind", "Any"}}}, {"handler", 1}}));
  app.remove_webview("main");
  EXPECT_EQ(error(call("emit", nlohmann::json{{"event", "e"}})), "webview `main` not found");
}

// "listen_all" starts with the name of a real command, so this also shows that the whole name has
// to match.
TEST_F(EventPluginTest, OtherCommandsAreNotHandled) {
  // Starts as true so that the false seen below must have been written by the call.
  bool handled = true;
  EXPECT_FALSE(call("listen_all", nlohmann::json::object(), &handled).has_value());
  EXPECT_FALSE(handled);
  EXPECT_FALSE(call("", nlohmann::json::object(), &handled).has_value());
  EXPECT_FALSE(handled);
}

}  // namespace
}  // namespace wendro::event
