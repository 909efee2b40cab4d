// How the time of the parsers and matchers that take page input grows with the input:
// each benchmark runs on sizes doubling from small to large, and Google Benchmark fits the
// times to O(1), O(N), O(N log N), O(N^2) and O(N^3) and prints the best fit ("_BigO") and
// its error ("_RMS"). Every one of these should come out as N (or N log N).
#include <benchmark/benchmark.h>

#include <string>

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

}  // namespace
