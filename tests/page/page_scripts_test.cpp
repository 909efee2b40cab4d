/*
 * Checks the text of the scripts injected into pages, without running them. The builders are
 * called directly, and their output is searched for rendered values and leftover template markers
 * or compared whole. The whole comparisons fix the exact form, so even a changed space in a
 * wrapper fails them.
 */
#include "wendro/page/page_scripts.h"

#include <gtest/gtest.h>

#include <string>

#include "wendro/page/event_scripts.h"

namespace wendro::page {
namespace {

std::size_t count(const std::string& text, const std::string& needle) {
  std::size_t n = 0;
  // The search resumes one character further on, so overlapping matches count: "aa" is found twice
  // in "aaa".
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

TEST(PageScripts, TransportCarriesItsValuesAsJsonLiterals) {
  const std::string script = render_ipc_transport_script();
  EXPECT_EQ(count(script, R"("linux")"), 1u);
  // The quotes belong to the needle; without them this would also match inside
  // "wendro-ipc-key-request" and the count would not be 1.
  EXPECT_EQ(count(script, R"("wendro-ipc-key")"), 1u);
  EXPECT_EQ(count(script, R"("wendro-ipc-key-request")"), 1u);
  EXPECT_EQ(count(script, R"("plugin:__WENDRO_CHANNEL__|fetch")"), 1u);
  EXPECT_NE(script.find("function processIpcMessage"), std::string::npos);
  EXPECT_EQ(script.find("__TEMPLATE_"), std::string::npos);
}

TEST(PageScripts, ListFollowsTheInjectionOrder) {
  const std::string transport = render_ipc_transport_script();
  const auto api = global_page_api_scripts();
  PageInitOptions options;
  options.ipc_transport_script = transport;
  options.window_label = "main";
  // The quote in the label shows that values are escaped: unescaped, it would end the string
  // literal early.
  options.webview_label = "we\"b";
  options.plugin_scripts = {shell_link_script(), opener_link_script(), path_plugin_script(),
                            event_plugin_script(), drag_region_script()};
  options.page_api_scripts = api;
  const auto scripts = build_page_init_scripts(options);

  // Five fixed scripts at 0 to 4, five plugin scripts at 5 to 9 and eight API scripts at 10 to 17.
  // This is an ASSERT because the indexing below would run past a shorter list.
  ASSERT_EQ(scripts.size(), 5u + 5u + 8u);
  EXPECT_EQ(scripts[0], window_ipc_bootstrap_script());
  EXPECT_EQ(scripts[1], bridge_marker_script());
  EXPECT_EQ(scripts[2], transport);
  EXPECT_EQ(scripts[3], metadata_script("main", "we\"b"));
  EXPECT_NE(scripts[3].find(R"("we\"b")"), std::string::npos);
  EXPECT_EQ(scripts[4], core_init_script());
  for (std::size_t i = 0; i < 5; ++i) {
    // Each plugin script gets a function of its own, which keeps its top-level `var` names out of
    // the page's globals. The API scripts further down are expected unwrapped.
    EXPECT_EQ(scripts[5 + i],
              "(function () { " + std::string(options.plugin_scripts[i]) + " })();");
  }
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(scripts[10 + i], api[i]);
  for (std::size_t i = 0; i < scripts.size(); ++i) {
    EXPECT_EQ(scripts[i].find("__TEMPLATE_"), std::string::npos) << i;
    // Only the relay, in a world of its own, reaches the web view's message handlers.
    EXPECT_EQ(scripts[i].find("messageHandlers"), std::string::npos) << i;
  }
  const std::string relay = bridge_relay_script();
  EXPECT_EQ(relay.find("__TEMPLATE_"), std::string::npos);
  EXPECT_NE(relay.find("handlers[\"ipc\"]"), std::string::npos);
  EXPECT_NE(relay.find("handlers[\"ipc_key\"]"), std::string::npos);
}

TEST(PageScripts, GatedScriptKeepsItsTopLevelVars) {
  // A plain `if` block leaves `var x` visible outside it, which a function would not. The line
  // break before the closing brace is needed too: without it the trailing `// end` would comment
  // the brace out.
  EXPECT_EQ(gated_script("a && b", "var x = 1; // end"), "if (a && b) {\nvar x = 1; // end\n}\n");
}

TEST(PageScripts, CoreInitRendersItsSwitches) {
  const std::string off = core_init_script();
  EXPECT_EQ(off.find("Object.freeze(Object.prototype)"), std::string::npos);
  EXPECT_NE(off.find(R"({"pattern":"brownfield"})"), std::string::npos);
  EXPECT_NE(off.find(R"("__internal_unstable_listeners_function_id__")"), std::string::npos);
  EXPECT_NE(off.find(R"("__internal_unstable_listeners_object_id__")"), std::string::npos);
  CoreInitOptions on;
  on.freeze_prototype = true;
  // A missing freeze call also fails the comparison below, since `find` then returns npos, the
  // largest value.
  const std::string frozen = core_init_script(on);
  // The freeze comes first, before the pattern.
  EXPECT_LT(frozen.find("Object.freeze(Object.prototype)"), frozen.find("brownfield"));
}

TEST(EventScripts, DeliveryScriptHasTheFixedShape) {
  // The payload goes in as JSON text, not as a quoted string, and the ids become an array. `fn &&`
  // makes the script do nothing in a page where the listener function is not defined.
  EXPECT_EQ(event_delivery_script("wendro://resize", R"({"width":1})", {3, 9}),
            "(function () { const fn = window['__internal_unstable_listeners_function_id__']; "
            "fn && fn({event: 'wendro://resize', payload: {\"width\":1}}, [3,9]) })()");
  EXPECT_NE(event_delivery_script("e", "null", {}).find(", [])"), std::string::npos);
}

}  // namespace
}  // namespace wendro::page
