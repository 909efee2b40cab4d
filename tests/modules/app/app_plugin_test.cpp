// The app module's bundle type and page listeners.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/fake_app_handle.h"
#include "tests/support/plugin_call.h"
#include "wendro/host/app_context.h"
#include "wendro/ipc/arguments.h"
#include "wendro/ipc/page_sink.h"
#include "wendro/ipc/pending_payloads.h"
#include "wendro/modules/app/app_plugin.h"
#include "wendro/modules/app/plugin_listeners.h"

namespace wendro::app {
namespace {

using nlohmann::json;

TEST(BundleTypeTest, FromHowTheProgramWasStarted) {
  // A non-empty first argument decides by itself: the executable path here holds `/usr/bin/` in
  // its middle, yet the answer is "appimage".
  EXPECT_EQ(bundle_type("/home/u/Kestrow.AppImage", "/tmp/.mount_x/usr/bin/k", true), "appimage");
  EXPECT_EQ(bundle_type(nullptr, "/usr/bin/kestrow-rms", true), "deb");
  // An empty first argument counts the same as a null one, so the executable path decides.
  EXPECT_EQ(bundle_type("", "/usr/bin/kestrow-rms", true), "deb");
  // The same path as above with the flag off: lying under `/usr/` is not enough, the flag has to
  // be set as well.
  EXPECT_EQ(bundle_type(nullptr, "/usr/bin/kestrow-rms", false), nullptr);
  EXPECT_EQ(bundle_type(nullptr, "/work/build/src/kestrow-rms", true), nullptr);
  // The match needs the whole directory name: `/usrlocal` begins with the letters `/usr` but is
  // not below that directory.
  EXPECT_EQ(bundle_type(nullptr, "/usrlocal/kestrow-rms", true), nullptr);
}

// Keeps each script it is told to evaluate, in order, so a test can count the messages to one page
// and read their text without a real web view.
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
  ResourceTable main_table, other_table;
  PluginListeners listeners;
  ASSERT_TRUE(listeners.add("main", "back-button", ipc::PageChannel(7, main_page), main_table));
  // Both pages use channel id 7 for the same event. Neither replaces the other, because the web
  // view's label is part of a listener's identity.
  ASSERT_TRUE(listeners.add("other", "back-button", ipc::PageChannel(7, other_page), other_table));
  ASSERT_TRUE(listeners.add("main", "other-event", ipc::PageChannel(8, main_page), main_table));

  // Two of the three listeners match: `other-event` of the main page gets nothing, so that page
  // has one script, not two.
  EXPECT_EQ(listeners.emit("back-button", json{{"canGoBack", true}}), 2u);
  EXPECT_EQ(main_page->scripts.size(), 1u);
  EXPECT_NE(main_page->scripts[0].find("{\"canGoBack\":true}"), std::string::npos);

  // The id is the page's own: the same id in another web view or event is another listener.
  EXPECT_EQ(listeners.remove("main", "other-event", 7).error(),
            "no listener of event `other-event` with channel id 7");
  EXPECT_TRUE(listeners.remove("main", "back-button", 7));
  // The first removal took the listener out, so repeating it reports a failure.
  EXPECT_FALSE(listeners.remove("main", "back-button", 7));
  EXPECT_NE(main_page->scripts.back().find("end: true"), std::string::npos);  // channel ended
  EXPECT_EQ(listeners.size(), 2u);

  // Two were charged to the main table, `back-button` and `other-event`; the removal leaves one.
  EXPECT_EQ(main_table.used(Limited::PluginListeners), 1u) << "a removed one is given back";

  listeners.forget_webview("main");
  EXPECT_EQ(listeners.size(), 1u);
  // A null payload is still delivered, and the count shows that just the other page's listener is
  // left.
  EXPECT_EQ(listeners.emit("back-button", nullptr), 1u);
  EXPECT_EQ(main_table.used(Limited::PluginListeners), 0u);
  EXPECT_EQ(other_table.used(Limited::PluginListeners), 1u);
}

// A page that registers listeners in a loop is held to the web view's bound, and whatever
// its document registered is let go when the document goes: the next one has the whole
// bound again, and another web view is not touched.
TEST(PluginListenersTest, ADocumentHoldsAtMostTheBoundAndItsListenersGoWithIt) {
  test::FakeAppHandle app({"main", "other"});
  app.set_context(std::make_shared<const AppContext>());
  AppPlugin plugin;
  auto table = app.resources("main");
  ASSERT_TRUE(table);
  // Whether the listener was registered; the error text otherwise.
  auto register_one = [&](std::uint32_t id, const std::string& label = "main") {
    // `error_text` gives "<no error>" for a successful answer, which is why that string stands for
    // a registration that worked.
    return test::error_text(
        test::call_plugin(
            plugin, app, "register_listener",
            json{{"event", "back-button"}, {"handler", "__CHANNEL__:" + std::to_string(id)}}, label)
            .answer());
  };
  const std::string registered = "<no error>";
  // The other web view uses up one place of its own table first. This accounts for the `+ 1` in
  // the total below.
  ASSERT_EQ(register_one(1, "other"), registered);
  for (std::uint32_t id = 1; id <= kMaxPluginListeners; ++id) {
    ASSERT_EQ(register_one(id), registered) << id;
    // In the last round the table is already full when this second call comes, so replacing a
    // listener must not need a free place.
    ASSERT_EQ(register_one(id), registered) << id << " again: it replaces the first";
  }
  EXPECT_EQ(plugin.listeners().size(), kMaxPluginListeners + 1);
  EXPECT_EQ(table->used(Limited::PluginListeners), kMaxPluginListeners);

  EXPECT_EQ(register_one(kMaxPluginListeners + 1),
            "this web view has " + std::to_string(kMaxPluginListeners) +
                " plug-in listeners, the most it may hold; remove one "
                "first");
  // One removed makes room for one.
  EXPECT_TRUE(test::call_plugin(plugin, app, "remove_listener",
                                json{{"event", "back-button"}, {"channelId", 5}})
                  .answer()
                  ->ok);
  // This is the very id refused a moment ago; with channel 5 gone it fits, and the table is full
  // again.
  EXPECT_EQ(register_one(kMaxPluginListeners + 1), registered);

  plugin.on_document_gone("main");
  EXPECT_EQ(plugin.listeners().size(), 1u) << "the other web view's listener stays";
  EXPECT_EQ(table->used(Limited::PluginListeners), 0u);
  EXPECT_EQ(app.resources("other")->used(Limited::PluginListeners), 1u);
  // The label is still usable after its document has gone: the web view itself remains, and its
  // next document can register.
  EXPECT_EQ(register_one(1), registered);

  // Removing the web view is different from losing a document: there is no table left to charge a
  // listener to, so registration fails.
  app.remove_webview("main");
  EXPECT_EQ(register_one(2), "no web view main holds the listener");
}

}  // namespace
}  // namespace wendro::app
