#include "wendro/event/page_listener_registry.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace wendro::event {
namespace {

using T = EventTarget;

// The document road is not what these tests look at: one for every web view.
class NoPage final : public ipc::PageSink {
 public:
  void evaluate(std::string) override {}
  ipc::PendingPayloads& payloads() override { return payloads_; }

 private:
  ipc::PendingPayloads payloads_;
};
const auto kPage = std::make_shared<NoPage>();
using Delivered = std::vector<std::pair<std::string, std::vector<EventId>>>;

Delivered deliver_all(const PageListenerRegistry& registry, const std::string& name,
                      const PageListenerRegistry::Selects& selects,
                      std::optional<std::string_view> only_label) {
  Delivered out;
  const auto st = registry.for_each_match(
      name, selects,
      [&](const std::string& webview, ipc::PageSink&, const std::vector<EventId>& ids) {
        out.emplace_back(webview, ids);
        return Status();
      },
      only_label);
  EXPECT_TRUE(st.ok());
  return out;
}

// A search narrowed to one label finds what the whole search finds, through adds, a
// replaced target, removals and a forgotten web view, for every label and for the empty
// one (listeners for everyone and the application's).
TEST(PageListenerRegistry, NarrowedSearchFindsWhatTheWholeSearchFinds) {
  PageListenerRegistry registry;
  const std::vector<std::string> webviews = {"a", "b", "c", "d"};
  const std::vector<std::string> labels = {"", "a", "b", "c", "d", "x"};
  EventId next = 1;
  for (const auto& w : webviews) {
    registry.add(w, kPage, "e", next++, T::any());
    registry.add(w, kPage, "e", next++, T::window(w));
    registry.add(w, kPage, "e", next++, T::webview("x"));
    registry.add(w, kPage, "e", next++, T::app());
    registry.add(w, kPage, "other", next++, T::window("a"));
  }
  registry.add("b", kPage, "e", 7, T::window("c"));  // replaces the target of b's id 7
  ASSERT_TRUE(registry.remove("c", "e", 11));        // c's listener for everyone
  ASSERT_FALSE(registry.remove("c", "e", 11));
  registry.forget("d");

  auto check = [&](const char* stage) {
    for (const auto& label : labels) {
      // What an emit for the label reaches: listeners of no label, or of that label.
      const PageListenerRegistry::Selects selects = [&label](const T& t) {
        return t.label.empty() || t.label == label;
      };
      EXPECT_EQ(deliver_all(registry, "e", selects, label),
                deliver_all(registry, "e", selects, std::nullopt))
          << stage << ", label '" << label << "'";
      EXPECT_EQ(registry.any("e", selects, label), registry.any("e", selects, std::nullopt))
          << stage << ", label '" << label << "'";
    }
  };
  check("after the changes");
  // What the narrowed search found, by hand, for one label.
  const PageListenerRegistry::Selects of_c = [](const T& t) {
    return t.kind == T::Kind::Window && t.label == "c";
  };
  EXPECT_EQ(deliver_all(registry, "e", of_c, "c"), (Delivered{{"b", {7}}, {"c", {12}}}));

  // Everything removed: nothing is left to find, and nothing stale is looked at.
  for (EventId id = 1; id < next; ++id) {
    for (const auto& w : webviews) {
      registry.remove(w, "e", id);
      registry.remove(w, "other", id);
    }
  }
  check("after removing everything");
  EXPECT_FALSE(registry.any("e", [](const T&) { return true; }));
}

}  // namespace
}  // namespace wendro::event
