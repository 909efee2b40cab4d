/*
 * Checks which scripts EventHub evaluates, and in which web view, by running it on a FakeAppHandle
 * that records them. A typical test calls listen, which itself evaluates a registration script,
 * clears the record, emits, and compares the deliveries with the text built by
 * page::event_delivery_script. The id lists in that text show which listeners an emit picked. Ids
 * come from a counter that hubs may share.
 */
#include "wendro/event/event_hub.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/support/fake_app_handle.h"
#include "wendro/event/shell_events.h"
#include "wendro/page/event_scripts.h"
#include "wendro/page/page_scripts.h"

namespace wendro::event {
namespace {

using T = EventTarget;
using wendro::test::FakeAppHandle;

// The deliveries among the evaluated scripts, as (web view, script).
std::vector<std::pair<std::string, std::string>> deliveries(const FakeAppHandle& app) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& s : app.scripts()) {
    // The registration scripts of listen land in the same record; only scripts that name the event
    // function are deliveries.
    if (s.script.find(page::kEventFunctionName) != std::string::npos) {
      out.emplace_back(s.webview_label, s.script);
    }
  }
  return out;
}

// app and ids are declared before hub because members are built in that order and hub is built
// from both. The counter is new for each test, so ids start at 0 and do not depend on other tests.
class EventHubTest : public ::testing::Test {
 protected:
  FakeAppHandle app{{"main", "other"}};
  EventIdCounter ids;
  EventHub hub{app, ids};
};

TEST_F(EventHubTest, ListenTakesIncreasingIdsAndRegistersInTheCallingPage) {
  const EventId first = hub.listen("main", app.page("main"), "wendro://resize", T::any(), 77);
  // The target names main, but the listening page is other, and the registration script goes
  // there.
  const EventId second =
      hub.listen("other", app.page("other"), "wendro://resize", T::window("main"), 78);
  EXPECT_EQ(first, 0u);
  EXPECT_GT(second, first);
  const auto scripts = app.scripts();
  ASSERT_EQ(scripts.size(), 2u);
  EXPECT_EQ(scripts[0].webview_label, "main");
  EXPECT_EQ(scripts[0].script, page::listen_registration_script("wendro://resize", first,
                                                                to_json(T::any()).dump(), 77));
  EXPECT_EQ(scripts[1].webview_label, "other");
  EXPECT_EQ(scripts[1].script,
            page::listen_registration_script("wendro://resize", second,
                                             to_json(T::window("main")).dump(), 78));
}

TEST_F(EventHubTest, ProcessCounterIsSharedAndIncreasing) {
  FakeAppHandle other_app;
  EventHub a{app};
  EventHub b{other_app};
  const EventId x = a.listen("main", app.page("main"), "e", T::any(), 1);
  // Hubs built without a counter draw from one for the process, so the id from b falls between the
  // two from a.
  const EventId y = b.listen("main", other_app.page("main"), "e", T::any(), 1);
  const EventId z = a.listen("main", app.page("main"), "e", T::any(), 1);
  EXPECT_LT(x, y);
  EXPECT_LT(y, z);
}

TEST_F(EventHubTest, EmitAllSendsOneScriptPerWebViewWithAllItsIds) {
  const EventId a = hub.listen("main", app.page("main"), "saved", T::any(), 1);
  // emit_all ignores targets: the listener for a web view named zzz and the one for the app are
  // served too.
  const EventId b = hub.listen("main", app.page("main"), "saved", T::webview("zzz"), 2);
  const EventId c = hub.listen("other", app.page("other"), "saved", T::app(), 3);
  hub.listen("main", app.page("main"), "unrelated", T::any(), 4);
  app.clear_scripts();

  ASSERT_TRUE(hub.emit_all("saved", {{"n", 1}}).ok());
  const auto sent = deliveries(app);
  // The two ids of main share one script, so the payload is sent once per web view rather than
  // once per listener.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], std::make_pair(std::string("main"),
                                    page::event_delivery_script("saved", R"({"n":1})", {a, b})));
  EXPECT_EQ(sent[1], std::make_pair(std::string("other"),
                                    page::event_delivery_script("saved", R"({"n":1})", {c})));
}

TEST_F(EventHubTest, EmitWithoutListenersSendsNothing) {
  hub.listen("main", app.page("main"), "a", T::any(), 1);
  app.clear_scripts();
  ASSERT_TRUE(hub.emit_all("b", nullptr).ok());
  ASSERT_TRUE(hub.emit_to(T::window("main"), "b", nullptr).ok());
  EXPECT_TRUE(app.scripts().empty());
}

TEST_F(EventHubTest, EmitToDeliversToSelectedAndAnyListenersOnly) {
  const EventId any = hub.listen("main", app.page("main"), "e", T::any(), 1);
  const EventId win = hub.listen("main", app.page("main"), "e", T::window("main"), 2);
  const EventId other_win = hub.listen("main", app.page("main"), "e", T::window("other"), 3);
  const EventId view = hub.listen("main", app.page("main"), "e", T::webview("main"), 4);

  struct Case {
    EventTarget target;
    std::vector<EventId> ids;
  };
  // An Any listener hears each of these targets, and an Any target reaches each listener. A label
  // without a kind matches both the window and the web view of that name, whereas the other
  // targets must match in kind too: webview_window("main") finds only the Any listener.
  const Case cases[] = {
      {T::any_label("main"), {any, win, view}}, {T::window("other"), {any, other_win}},
      {T::window("main"), {any, win}},          {T::webview_window("main"), {any}},
      {T::any(), {any, win, other_win, view}},  {T::app(), {any}},
  };
  for (const auto& c : cases) {
    app.clear_scripts();
    ASSERT_TRUE(hub.emit_to(c.target, "e", "p").ok());
    const auto sent = deliveries(app);
    ASSERT_EQ(sent.size(), 1u) << to_json(c.target);
    EXPECT_EQ(sent[0].second, page::event_delivery_script("e", "\"p\"", c.ids))
        << to_json(c.target);
  }
}

// A window's own event goes further than emit_to with T::window("main"), which finds Any and
// window listeners: webview_window listeners of the label are served as well. An any_label
// listener is not, although an any_label target in emit_to does match windows.
TEST_F(EventHubTest, WindowEventsReachAnyWindowAndWebviewWindowListeners) {
  const EventId any = hub.listen("main", app.page("main"), kResize, T::any(), 1);
  const EventId win = hub.listen("main", app.page("main"), kResize, T::window("main"), 2);
  const EventId both = hub.listen("main", app.page("main"), kResize, T::webview_window("main"), 3);
  hub.listen("main", app.page("main"), kResize, T::webview("main"), 4);
  hub.listen("main", app.page("main"), kResize, T::window("other"), 5);
  hub.listen("main", app.page("main"), kResize, T::any_label("main"), 6);
  app.clear_scripts();

  ASSERT_TRUE(hub.emit_window_event("main", kResize, resize_payload(800, 600)).ok());
  const auto sent = deliveries(app);
  ASSERT_EQ(sent.size(), 1u);
  // The JSON object sorts its keys, so height comes before width.
  EXPECT_EQ(sent[0].second, page::event_delivery_script(kResize, R"({"height":600,"width":800})",
                                                        {any, win, both}));
}

TEST_F(EventHubTest, UnlistenRemovesOnlyThatListener) {
  const EventId a = hub.listen("main", app.page("main"), "e", T::any(), 1);
  const EventId b = hub.listen("main", app.page("main"), "e", T::any(), 2);
  hub.unlisten("main", "e", a);
  // Unknown id, wrong name, another web view: nothing changes.
  hub.unlisten("main", "e", 12345);
  // b survives because web view, name and id must all match for a removal.
  hub.unlisten("main", "f", b);
  hub.unlisten("other", "e", b);
  app.clear_scripts();
  ASSERT_TRUE(hub.emit_all("e", nullptr).ok());
  const auto sent = deliveries(app);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].second, page::event_delivery_script("e", "null", {b}));
}

TEST_F(EventHubTest, InvalidNamesAreNotSent) {
  hub.listen("main", app.page("main"), "ok", T::any(), 1);
  app.clear_scripts();
  for (const char* name : {"a b", "x'); alert(1); ('", "a\\b"}) {
    // None of these names has a listener, and an emit without listeners succeeds, so the failure
    // shows that names are checked regardless of listeners. A name becomes part of the script
    // text, where a quote or backslash could change the meaning.
    auto s = hub.emit_all(name, nullptr);
    ASSERT_FALSE(s.ok()) << name;
    EXPECT_EQ(s.error(),
              "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
  }
  EXPECT_TRUE(app.scripts().empty());
}

TEST_F(EventHubTest, PayloadThatIsNotUtf8FailsInsteadOfCrashing) {
  hub.listen("main", app.page("main"), kDragDrop, T::any(), 1);
  app.clear_scripts();
  // File names on Linux need not be UTF-8, and the byte 0xff cannot occur in it. By default
  // nlohmann's dump throws on such a string; the hub has to give that back as a failed status.
  const nlohmann::json payload = {{"paths", {std::string("/tmp/\xff.txt")}}};
  auto s = hub.emit_window_event("main", kDragDrop, payload);
  EXPECT_FALSE(s.ok());
  EXPECT_TRUE(app.scripts().empty());
}

TEST_F(EventHubTest, EmitStopsAtAWebViewThatIsGone) {
  // The app was set up with main and other only, so evaluating in a-view fails. Web views are
  // served in sorted order, and the failure ends the emit before main gets its script.
  hub.listen("a-view", app.page("a-view"), "e", T::any(), 1);  // sorted before "main"
  hub.listen("main", app.page("main"), "e", T::any(), 2);
  app.clear_scripts();
  auto s = hub.emit_all("e", nullptr);
  ASSERT_FALSE(s.ok());
  EXPECT_NE(s.error().find("a-view"), std::string::npos) << s.error();
  EXPECT_TRUE(app.scripts().empty());
}

TEST_F(EventHubTest, CloseIsHeldOnlyByWindowListenersOfThatLabel) {
  struct Case {
    std::string webview;
    std::string name;
    EventTarget target;
    bool held;
  };
  const Case cases[] = {
      {"main", std::string(kCloseRequested), T::any(), false},
      {"main", std::string(kCloseRequested), T::window("main"), true},
      {"main", std::string(kCloseRequested), T::webview_window("main"), true},
      {"other", std::string(kCloseRequested), T::window("main"), true},  // any web view counts
      {"main", std::string(kCloseRequested), T::webview("main"), false},
      {"main", std::string(kCloseRequested), T::any_label("main"), false},
      {"main", std::string(kCloseRequested), T::window("other"), false},
      {"main", "wendro://destroyed", T::window("main"), false},
  };
  for (const auto& c : cases) {
    FakeAppHandle fresh{{"main", "other"}};
    EventHub h{fresh, ids};
    h.listen(c.webview, fresh.page(c.webview), c.name, c.target, 1);
    // Holding takes the close event's name and a window or webview_window target with the closing
    // label; which web view listens does not matter.
    EXPECT_EQ(h.close_request_held("main"), c.held)
        << c.webview << " " << c.name << " " << to_json(c.target);
  }
}

TEST_F(EventHubTest, CloseRequestIsSentInEveryCase) {
  const EventId any = hub.listen("main", app.page("main"), kCloseRequested, T::any(), 1);
  app.clear_scripts();
  EXPECT_FALSE(hub.handle_close_request("main"));  // an Any listener does not hold the window
  ASSERT_EQ(deliveries(app).size(), 1u);
  EXPECT_EQ(deliveries(app)[0].second, page::event_delivery_script(kCloseRequested, "null", {any}));

  const EventId win = hub.listen("main", app.page("main"), kCloseRequested, T::window("main"), 2);
  app.clear_scripts();
  EXPECT_TRUE(hub.handle_close_request("main"));
  ASSERT_EQ(deliveries(app).size(), 1u);
  EXPECT_EQ(deliveries(app)[0].second,
            page::event_delivery_script(kCloseRequested, "null", {any, win}));

  hub.unlisten("main", std::string(kCloseRequested), win);
  // Only the window listener held the window, so the remaining Any listener lets it close.
  EXPECT_FALSE(hub.handle_close_request("main"));
}

TEST_F(EventHubTest, ReplacedDocumentNoLongerHoldsTheWindowOrReceivesEvents) {
  hub.listen("main", app.page("main"), kCloseRequested, T::window("main"), 1);
  hub.listen("main", app.page("main"), "e", T::any(), 2);
  const EventId kept = hub.listen("other", app.page("other"), "e", T::any(), 3);
  ASSERT_TRUE(hub.close_request_held("main"));

  // Drops what was registered from main's page, going by the listening web view, and leaves the
  // listener in other alone.
  hub.forget_webview_document("main");
  EXPECT_FALSE(hub.close_request_held("main"));
  app.clear_scripts();
  ASSERT_TRUE(hub.emit_all("e", nullptr).ok());
  const auto sent = deliveries(app);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0],
            std::make_pair(std::string("other"), page::event_delivery_script("e", "null", {kept})));

  // The new document registers its own listeners again.
  const EventId fresh = hub.listen("main", app.page("main"), "e", T::any(), 4);
  app.clear_scripts();
  ASSERT_TRUE(hub.emit_all("e", nullptr).ok());
  ASSERT_EQ(deliveries(app).size(), 2u);
  EXPECT_EQ(deliveries(app)[0].second, page::event_delivery_script("e", "null", {fresh}));
}

// An emit that picked the old document's listeners just before the document was replaced
// (the hub not yet told) delivers by that document's road, which reaches no later document;
// a listener of the next document replaces what the old one left under its name.
TEST_F(EventHubTest, EventsOfAGoneDocumentDoNotReachTheNextOne) {
  const EventId old_id = hub.listen("main", app.page("main"), "e", T::any(), 1);
  hub.listen("main", app.page("main"), "f", T::any(), 2);
  // The fake swaps the page without telling the hub, which still has both old listeners.
  app.new_document("main");
  app.clear_scripts();
  // The emit counts as a success although its script reaches no document, unlike an emit to a web
  // view that is gone.
  ASSERT_TRUE(hub.emit_all("e", nullptr).ok());
  EXPECT_TRUE(deliveries(app).empty());

  const EventId new_id = hub.listen("main", app.page("main"), "e", T::any(), 1);
  app.clear_scripts();
  ASSERT_TRUE(hub.emit_all("e", nullptr).ok());
  ASSERT_TRUE(hub.emit_all("f", nullptr).ok());
  const auto sent = deliveries(app);
  // Only "e" arrives: the new document did not register for "f", so that emit still goes to the
  // old one.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].second, page::event_delivery_script("e", "null", {new_id}));
  EXPECT_NE(old_id, new_id);
}

TEST_F(EventHubTest, EmitsFromManyThreadsAllArrive) {
  const EventId id = hub.listen("main", app.page("main"), "tick", T::any(), 1);
  app.clear_scripts();
  constexpr int kThreads = 8;
  constexpr int kEach = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        EXPECT_TRUE(hub.emit_all("tick", {{"t", t}, {"i", i}}).ok());
        // At i = 0, 50, 100 and 150 each thread adds a listener for another event, which changes
        // the registry during the emits but adds no delivery.
        if (i % 50 == 0)
          hub.listen("other", app.page("other"), "tock", T::any(),
                     9);  // registry changes meanwhile
      }
    });
  }
  for (auto& th : threads) th.join();
  const auto sent = deliveries(app);
  ASSERT_EQ(sent.size(), static_cast<std::size_t>(kThreads * kEach));
  // Each thread's deliveries keep the order of its emits.
  std::vector<int> next(kThreads, 0);
  for (const auto& [view, script] : sent) {
    // The 9 skips the length of "payload: ". The payload is flat, as in {"i":3,"t":0}, so the
    // first closing brace ends it.
    const auto begin = script.find("payload: ") + 9;
    const auto payload =
        nlohmann::json::parse(script.substr(begin, script.find('}', begin) + 1 - begin));
    const int t = payload["t"];
    // Threads may interleave, but within one thread i must come as 0, 1, 2 and so on.
    EXPECT_EQ(payload["i"].get<int>(), next[t]++);
    EXPECT_NE(script.find("[" + std::to_string(id) + "]"), std::string::npos);
  }
}

}  // namespace
}  // namespace wendro::event
