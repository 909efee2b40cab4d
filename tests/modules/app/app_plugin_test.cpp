// The app module's bundle type and page listeners.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "wendro/ipc/page_sink.h"
#include "wendro/ipc/pending_payloads.h"
#include "wendro/modules/app/app_plugin.h"
#include "wendro/modules/app/plugin_listeners.h"

namespace wendro::app {
namespace {

using nlohmann::json;

TEST(BundleTypeTest, FromHowTheProgramWasStarted) {
  EXPECT_EQ(bundle_type("/home/u/Kestrow.AppImage", "/tmp/.mount_x/usr/bin/k", true), "appimage");
  EXPECT_EQ(bundle_type(nullptr, "/usr/bin/kestrow-rms", true), "deb");
  EXPECT_EQ(bundle_type("", "/usr/bin/kestrow-rms", true), "deb");
  EXPECT_EQ(bundle_type(nullptr, "/usr/bin/kestrow-rms", false), nullptr);
  EXPECT_EQ(bundle_type(nullptr, "/work/build/src/kestrow-rms", true), nullptr);
  EXPECT_EQ(bundle_type(nullptr, "/usrlocal/kestrow-rms", true), nullptr);
}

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
  listeners.add("other", "back-button", ipc::PageChannel(7, other_page));
  listeners.add("main", "other-event", ipc::PageChannel(8, main_page));

  EXPECT_EQ(listeners.emit("back-button", json{{"canGoBack", true}}), 2u);
  EXPECT_EQ(main_page->scripts.size(), 1u);
  EXPECT_NE(main_page->scripts[0].find("{\"canGoBack\":true}"), std::string::npos);

  // The id is the page's own: the same id in another web view or event is another listener.
  EXPECT_EQ(listeners.remove("main", "other-event", 7).error(),
            "no listener of event `other-event` with channel id 7");
  EXPECT_TRUE(listeners.remove("main", "back-button", 7));
  EXPECT_FALSE(listeners.remove("main", "back-button", 7));
  EXPECT_NE(main_page->scripts.back().find("end: true"), std::string::npos);  // channel ended
  EXPECT_EQ(listeners.size(), 2u);

  listeners.forget_webview("main");
  EXPECT_EQ(listeners.size(), 1u);
  EXPECT_EQ(listeners.emit("back-button", nullptr), 1u);
}

}  // namespace
}  // namespace wendro::app
