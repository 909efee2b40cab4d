// How the time of the parsers and matchers that take page input grows with the input:
// each benchmark runs on sizes doubling from small to large, and Google Benchmark fits the
// times to O(1), O(N), O(N log N), O(N^2) and O(N^3) and prints the best fit ("_BigO") and
// its error ("_RMS"). Every one of these should come out as N (or N log N).
//
// And how the cost of one call grows with what the program holds: page listeners, resource
// records, web views and pending channel payloads. These should come out as 1 or lgN.
#include <benchmark/benchmark.h>

#include <string>

#include "wendro/event/page_listener_registry.h"
#include "wendro/host/resource_table.h"
#include "wendro/ipc/page_sink.h"
#include "wendro/ipc/pending_payloads.h"
#include "wendro/ipc/script_message.h"
#include "wendro/url/glob.h"
#include "wendro/url/url.h"
#include "wendro/url/url_pattern.h"

namespace {

using wendro::url::GlobPattern;

std::string repeat(std::string_view part, std::int64_t n) {
  std::string out;
  out.reserve(part.size() * static_cast<std::size_t>(n));
  for (std::int64_t i = 0; i < n; ++i) out += part;
  return out;
}

void match_glob(benchmark::State& state, const std::string& pattern_text, const std::string& text,
                const wendro::url::GlobOptions& options) {
  auto pattern = GlobPattern::compile(pattern_text);
  if (!pattern.ok()) return state.SkipWithError(pattern.error().c_str());
  for (auto _ : state) benchmark::DoNotOptimize(pattern->matches(text, options));
  state.SetComplexityN(static_cast<std::int64_t>(text.size()));
}

// Three stars on a path of hidden folders, under the file-system options.
void BM_GlobThreeStarsFsPath(benchmark::State& state) {
  match_glob(state, "*/*/*x", repeat("/.a", state.range(0) / 3).substr(1) + "/ab",
             wendro::url::fs_scope_glob_options());
}
BENCHMARK(BM_GlobThreeStarsFsPath)->RangeMultiplier(2)->Range(512, 1 << 16)->Complexity();

void BM_GlobStarQuestionMarks(benchmark::State& state) {
  match_glob(state, "*?*?*?*?n", std::string(state.range(0), 'a'),
             wendro::url::fs_scope_glob_options());
}
BENCHMARK(BM_GlobStarQuestionMarks)->RangeMultiplier(2)->Range(512, 1 << 16)->Complexity();

void BM_GlobRecursiveWildcards(benchmark::State& state) {
  match_glob(state, "$APPDATA/**/x/**/y/**/*.log",
             "$APPDATA" + repeat("/x/y", state.range(0) / 4) + "/a.txt",
             wendro::url::fs_scope_glob_options());
}
BENCHMARK(BM_GlobRecursiveWildcards)->RangeMultiplier(2)->Range(512, 1 << 16)->Complexity();

// As many stars as characters: the pattern grows with the text.
void BM_GlobStarPerCharacter(benchmark::State& state) {
  match_glob(state, repeat("*a", state.range(0)) + "b", std::string(state.range(0), 'a') + "b",
             wendro::url::label_glob_options());
}
BENCHMARK(BM_GlobStarPerCharacter)->RangeMultiplier(2)->Range(512, 1 << 16)->Complexity();

// A pathname of N named groups and a repeat of the first name at its end: the parser reads
// every group and refuses the repeat (that many groups would be too large for PCRE2 anyway).
void BM_UrlPatternCompileGroups(benchmark::State& state) {
  wendro::url::UrlPatternInit init;
  init.pathname = "";
  for (std::int64_t i = 0; i < state.range(0); ++i) *init.pathname += "/:g" + std::to_string(i);
  *init.pathname += "/:g0";
  for (auto _ : state) benchmark::DoNotOptimize(wendro::url::UrlPattern::create(init));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_UrlPatternCompileGroups)->RangeMultiplier(2)->Range(256, 1 << 15)->Complexity();

void BM_UrlPatternLongPath(benchmark::State& state) {
  auto pattern = wendro::url::UrlPattern::create("https://h/:p*", std::nullopt);
  const std::string url = "https://h" + repeat("/a", state.range(0) / 2);
  for (auto _ : state) {
    if (!pattern->test(url)) return state.SkipWithError("no match");
  }
  state.SetComplexityN(static_cast<std::int64_t>(url.size()));
}
BENCHMARK(BM_UrlPatternLongPath)->RangeMultiplier(4)->Range(1 << 10, 1 << 20)->Complexity();

void BM_ParseLongUrl(benchmark::State& state) {
  const std::string url = "https://h.example/" + repeat("a/", state.range(0) / 2) + "?q#f";
  for (auto _ : state) benchmark::DoNotOptimize(wendro::url::parse_url(url));
  state.SetComplexityN(static_cast<std::int64_t>(url.size()));
}
BENCHMARK(BM_ParseLongUrl)->RangeMultiplier(4)->Range(1 << 10, 1 << 20)->Complexity();

void BM_ScriptMessageKeys(benchmark::State& state) {
  std::string text = "{";
  for (std::int64_t i = 0; i < state.range(0); ++i) text += "\"k" + std::to_string(i) + "\":0,";
  text += R"("cmd":"c","callback":1,"error":2,"payload":0,"__WENDRO_INVOKE_KEY__":"k"})";
  for (auto _ : state) benchmark::DoNotOptimize(wendro::ipc::parse_script_message(text));
  state.SetComplexityN(static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ScriptMessageKeys)->RangeMultiplier(4)->Range(1 << 10, 1 << 18)->Complexity();

// ---- cost per call as the held state grows ---------------------------------------------

using wendro::event::EventTarget;
using wendro::event::PageListenerRegistry;

const PageListenerRegistry::Selects kEveryone = [](const EventTarget&) { return true; };

// The document road the listeners were registered by; the benches deliver nothing through it.
class NoPage final : public wendro::ipc::PageSink {
 public:
  void evaluate(std::string) override {}
  wendro::ipc::PendingPayloads& payloads() override { return store_; }

 private:
  wendro::ipc::PendingPayloads store_;
};
const auto kPage = std::make_shared<NoPage>();

// Listen and unlisten one more listener while N are registered (N names of one web view).
void BM_ListenerListenUnlisten(benchmark::State& state) {
  PageListenerRegistry registry;
  const auto n = static_cast<std::uint32_t>(state.range(0));
  for (std::uint32_t i = 0; i < n; ++i)
    registry.add("main", kPage, "event-" + std::to_string(i % 1000), i, EventTarget::any());
  const std::string name = "event-7";
  for (auto _ : state) {
    registry.add("main", kPage, name, n, EventTarget::any());
    benchmark::DoNotOptimize(registry.remove("main", name, n));
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ListenerListenUnlisten)->RangeMultiplier(10)->Range(1, 10000)->Complexity();

// An emit that reaches one listener while N listeners of other names are registered, spread
// over 50 web views.
void BM_ListenerEmitAmongOthers(benchmark::State& state) {
  PageListenerRegistry registry;
  const auto n = static_cast<std::uint32_t>(state.range(0));
  for (std::uint32_t i = 0; i < n; ++i)
    registry.add("view-" + std::to_string(i % 50), kPage, "other-" + std::to_string(i), i,
                 EventTarget::any());
  registry.add("main", kPage, "wanted", n, EventTarget::any());
  std::size_t delivered = 0;
  const PageListenerRegistry::Deliver deliver = [&](const std::string&, wendro::ipc::PageSink&,
                                                    const auto& ids) {
    delivered += ids.size();
    return wendro::Status();
  };
  for (auto _ : state)
    benchmark::DoNotOptimize(registry.for_each_match("wanted", kEveryone, deliver));
  if (delivered != state.iterations()) state.SkipWithError("the emit missed its listener");
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ListenerEmitAmongOthers)->RangeMultiplier(10)->Range(1, 10000)->Complexity();

// An emit that reaches N listeners of its name (one web view): the cost per listener.
void BM_ListenerEmitToAll(benchmark::State& state) {
  PageListenerRegistry registry;
  const auto n = static_cast<std::uint32_t>(state.range(0));
  for (std::uint32_t i = 0; i < n; ++i) registry.add("main", kPage, "tick", i, EventTarget::any());
  const PageListenerRegistry::Deliver deliver = [](const std::string&, wendro::ipc::PageSink&,
                                                   const auto& ids) {
    benchmark::DoNotOptimize(ids.data());
    return wendro::Status();
  };
  for (auto _ : state)
    benchmark::DoNotOptimize(registry.for_each_match("tick", kEveryone, deliver));
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ListenerEmitToAll)->RangeMultiplier(10)->Range(1, 10000)->Complexity();

// A window event (one window's listener) while N web views each listen to the same name for
// their own window, as every window's page does for "wendro://resize".
void BM_ListenerWindowEventAmongWindows(benchmark::State& state) {
  PageListenerRegistry registry;
  const auto n = static_cast<std::uint32_t>(state.range(0));
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::string label = "w" + std::to_string(i);
    registry.add(label, kPage, "wendro://resize", i, EventTarget::window(label));
  }
  const PageListenerRegistry::Selects selects = [](const EventTarget& listener) {
    return listener.label == "w0";
  };
  const PageListenerRegistry::Deliver deliver = [](const std::string&, wendro::ipc::PageSink&,
                                                   const auto&) { return wendro::Status(); };
  for (auto _ : state)
    benchmark::DoNotOptimize(registry.for_each_match("wendro://resize", selects, deliver, "w0"));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ListenerWindowEventAmongWindows)->RangeMultiplier(4)->Range(1, 1024)->Complexity();

struct Record final : wendro::app::Resource {
  const char* kind() const override { return "bench record"; }
};

// Add, look up and close one record while N are held in the web view's table.
void BM_ResourceAddGetClose(benchmark::State& state) {
  wendro::app::ResourceTable table;
  for (std::int64_t i = 0; i < state.range(0); ++i) table.add(std::make_shared<Record>());
  for (auto _ : state) {
    const auto rid = table.add(std::make_shared<Record>());
    benchmark::DoNotOptimize(table.get<Record>(rid));
    table.close(rid);
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ResourceAddGetClose)->RangeMultiplier(10)->Range(1, 100000)->Complexity();

// Store and take one channel payload while N wait for the page to fetch them.
void BM_PendingPayloadStoreTake(benchmark::State& state) {
  // Room for every payload: the bench measures the store, not its limit.
  wendro::ipc::PendingPayloads payloads(std::size_t{1} << 40);
  for (std::int64_t i = 0; i < state.range(0); ++i) payloads.store(nlohmann::json(i), 8);
  for (auto _ : state) {
    const auto id = payloads.store(nlohmann::json("x"), 8);
    benchmark::DoNotOptimize(payloads.take(*id));
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_PendingPayloadStoreTake)->RangeMultiplier(10)->Range(1, 100000)->Complexity();

}  // namespace
