// URL parses per second over typical URLs, and hosted-origin pattern tests per second.
#include <benchmark/benchmark.h>

#include <array>

#include "wendro/url/remote_origin_pattern.h"
#include "wendro/url/url.h"

namespace {

constexpr std::array<const char*, 8> kUrls = {
    "https://kestrow.cloud/login",
    "https://kestrow.cloud/app/sales/daily?store=12&from=2024-01-01#summary",
    "wendro://localhost/index.html",
    "http://localhost:3000/api/items?page=2",
    "https://updates.kestrow.cloud/api/wendro-update/linux/x86_64/0.0.2",
    "https://user:pass@example.com:8443/a/./b/../c?x=1",
    "file:///home/clerk/Desktop/report.csv",
    "mailto:support@kestrow.cloud",
};

void BM_ParseUrl(benchmark::State& state) {
  size_t i = 0;
  for (auto _ : state) {
    auto url = wendro::url::parse_url(kUrls[i++ % kUrls.size()]);
    benchmark::DoNotOptimize(url);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseUrl);

void BM_HostedOriginTest(benchmark::State& state) {
  auto pattern = wendro::url::parse_remote_origin_pattern("https://kestrow.cloud/*");
  if (!pattern.ok()) {
    state.SkipWithError(pattern.error().c_str());
    return;
  }
  constexpr std::array<const char*, 4> kPages = {
      "https://kestrow.cloud/login",
      "https://kestrow.cloud/app/sales/daily?store=12#summary",
      "https://app.kestrow.cloud/login",
      "http://kestrow.cloud/login",
  };
  size_t i = 0;
  for (auto _ : state) {
    bool matched = pattern->pattern->test(kPages[i++ % kPages.size()]);
    benchmark::DoNotOptimize(matched);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HostedOriginTest);

void BM_CompileHostedOrigin(benchmark::State& state) {
  for (auto _ : state) {
    auto pattern = wendro::url::parse_remote_origin_pattern("https://kestrow.cloud/*");
    benchmark::DoNotOptimize(pattern);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CompileHostedOrigin);

}  // namespace
