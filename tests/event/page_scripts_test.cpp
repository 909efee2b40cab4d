/*
 * Checks the scripts that the native side evaluates in a page, first as exact text and then by
 * running them in a JavaScript engine. One kind of script delivers an event by calling a function
 * on `window`; the other records a listener in an object on `window`, by event name and then by
 * id. State stays in the engine between runs, so a test evaluates scripts in sequence and then
 * inspects what they left behind.
 */
#include "wendro/event/page_scripts.h"

#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <string>

#include <nlohmann/json.hpp>

#include "wendro/core/handle.h"

namespace wendro::event {
namespace {

// The payload is pasted in as JSON text, which is also a JavaScript expression, while the name
// goes between single quotes. An empty name still gives a well-formed script.
TEST(DeliveryScript, HasTheExactText) {
  EXPECT_EQ(delivery_script("wendro://resize", R"({"width":800,"height":600})", {3, 7}),
            "(function () { const fn = window['__internal_unstable_listeners_function_id__']; "
            "fn && fn({event: 'wendro://resize', payload: {\"width\":800,\"height\":600}}, [3,7]) "
            "})()");
  EXPECT_EQ(delivery_script("", "null", {0}),
            "(function () { const fn = window['__internal_unstable_listeners_function_id__']; "
            "fn && fn({event: '', payload: null}, [0]) })()");
}

// A bare JavaScript engine with `window` as the global object: enough to run the scripts
// the native side evaluates in a page.
class Page {
 public:
  // `jsc_context_new` returns a reference that the caller owns, so it is adopted and not
  // referenced again.
  Page() : ctx_(GObjectPtr<JSCContext>::adopt(jsc_context_new())) {
    // A bare engine has no `window`. With this alias, what the scripts set on `window` becomes a
    // global.
    run("var window = globalThis;");
  }

  // Runs `code` and answers its value as JSON text; fails the test on an exception.
  std::string run(const std::string& code) {
    auto value = GObjectPtr<JSCValue>::adopt(
        jsc_context_evaluate(ctx_.get(), code.c_str(), static_cast<gssize>(code.size())));
    // The exception belongs to the context, so it is not freed here, and its message is read
    // before it is cleared. Without the clearing, the next run would report this exception again.
    if (JSCException* e = jsc_context_get_exception(ctx_.get())) {
      ADD_FAILURE() << "exception: " << jsc_exception_get_message(e) << "\nin: " << code;
      jsc_context_clear_exception(ctx_.get());
      return {};
    }
    // Undefined has no JSON form, so it gets a bare word. The JavaScript string "undefined" comes
    // back with its quotes, which keeps the two apart.
    if (jsc_value_is_undefined(value.get())) return "undefined";
    GCharPtr json(jsc_value_to_json(value.get(), 0));
    return json ? json.get() : "";
  }
  // For expressions that have a JSON value. The bare word "undefined" and the empty text of a
  // failed run do not parse, and the parser throws.
  nlohmann::json json(const std::string& code) { return nlohmann::json::parse(run(code)); }

 private:
  GObjectPtr<JSCContext> ctx_;
};

TEST(DeliveryScript, CallsThePageFunctionWithTheEventAndIds) {
  Page page;
  // The closing `undefined;` sets the value of the script. Otherwise it would be what
  // `defineProperty` returns, the window object, which refers to itself and cannot be turned into
  // JSON.
  page.run(
      "var calls = []; Object.defineProperty(window, "
      "'__internal_unstable_listeners_function_id__', "
      "{ value: function (data, ids) { calls.push([data, ids]); } }); undefined;");
  // The quote in "it's" sits inside a double-quoted JSON string, so it does not end the
  // single-quoted event name before it.
  page.run(delivery_script("a:b", R"({"x":[1,"two"],"q":"it's"})", {1, 2}));
  EXPECT_EQ(
      page.json("calls"),
      nlohmann::json::parse(R"([[{"event":"a:b","payload":{"x":[1,"two"],"q":"it's"}},[1,2]]])"));
}

TEST(DeliveryScript, DoesNothingInAPageWithoutTheFunction) {
  Page page;
  page.run(delivery_script("x", "null", {1}));  // no exception
  // The script must not define the function as a side effect either.
  EXPECT_EQ(page.run("typeof window.__internal_unstable_listeners_function_id__"), "\"undefined\"");
}

// The first script creates the outer object and the entry for its event, the second adds to that
// entry, and the third opens another event beside it. Ids become property names, hence the keys
// "4" and "5".
TEST(ListenerEntryScript, CreatesBothLevelsWithoutPrototypes) {
  Page page;
  page.run(listener_entry_script("wendro://resize", 4, EventTarget::any(), 99));
  page.run(listener_entry_script("wendro://resize", 5, EventTarget::window("main"), 100));
  page.run(listener_entry_script("other", 6, EventTarget::any_label("main"), 101));
  EXPECT_EQ(page.json("window.__internal_unstable_listeners_object_id__"),
            nlohmann::json::parse(R"({
    "wendro://resize": {"4": {"target": {"kind": "Any"}, "handlerId": 99},
                        "5": {"target": {"kind": "Window", "label": "main"}, "handlerId": 100}},
    "other": {"6": {"target": {"kind": "AnyLabel", "label": "main"}, "handlerId": 101}}})"));
  EXPECT_EQ(page.run("Object.getPrototypeOf(window.__internal_unstable_listeners_object_id__)"),
            "null");
  EXPECT_EQ(page.run("Object.getPrototypeOf("
                     "window.__internal_unstable_listeners_object_id__['wendro://resize'])"),
            "null");
}

// Defining id 1 again replaces its handler, 10 by 11. The delete answers true because the property
// is configurable; a fixed one would answer false and stay.
TEST(ListenerEntryScript, EntriesCanBeRedefinedAndDeleted) {
  Page page;
  page.run(listener_entry_script("e", 1, EventTarget::any(), 10));
  page.run(listener_entry_script("e", 1, EventTarget::any(), 11));
  EXPECT_EQ(page.json("window.__internal_unstable_listeners_object_id__.e[1].handlerId"), 11);
  // What the page's unregisterListener does.
  EXPECT_EQ(page.run("delete window.__internal_unstable_listeners_object_id__.e[1]"), "true");
  // `in` tells a removed entry from one that is present but holds undefined.
  EXPECT_EQ(page.run("1 in window.__internal_unstable_listeners_object_id__.e"), "false");
}

TEST(ListenerEntryScript, NamesAreDataNotCode) {
  // The page API never sends such a name (the command refuses it first), but the
  // registration script must not run it as code whatever it holds.
  Page page;
  // Pasted between single quotes, this name would close the string and run `throw 1`, and `run`
  // would report the exception.
  page.run(listener_entry_script("x'); throw 1; ('\"", 1, EventTarget::any(), 1));
  // On an ordinary object, assigning to `__proto__` sets the prototype and adds no key. Its
  // presence in the key list shows that it was stored as a plain name.
  page.run(listener_entry_script("__proto__", 2, EventTarget::any(), 2));
  EXPECT_EQ(page.json("Object.keys(window.__internal_unstable_listeners_object_id__)"),
            nlohmann::json::parse(R"(["x'); throw 1; ('\"", "__proto__"])"));
}

}  // namespace
}  // namespace wendro::event
