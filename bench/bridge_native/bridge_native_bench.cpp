// The native steps of one small bridge call, each on its own: what the program adds per
// call on top of WebKit's own work (the GUI bench in bridge/ measures whole round trips).
// Inputs are what the page's invoke sends for the bench's echo call.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "wendro/ipc/body_buffer.h"
#include "wendro/ipc/pending_payloads.h"
#include "wendro/ipc/scheme_request.h"
#include "wendro/ipc/scheme_response.h"
#include "wendro/ipc/script_answer.h"
#include "wendro/ipc/script_message.h"

namespace {

using namespace wendro::ipc;

const std::string kKey = "b7f1c0d2e9a84c5f8e1d3a6b9c0f2e47";

void BM_ParseScriptMessage(benchmark::State& state) {
  const std::string text = R"({"cmd":"e2e_echo","callback":3735928559,"error":1234567890,)"
                           R"("options":{"customProtocolIpcBlocked":false},)"
                           R"("payload":{"value":"ping 1234"},"__WENDRO_INVOKE_KEY__":")" +
                           kKey + "\"}";
  PageJsonReader reader;
  for (auto _ : state) benchmark::DoNotOptimize(parse_script_message(text, reader));
}
BENCHMARK(BM_ParseScriptMessage);

SchemeRequest echo_request() {
  SchemeRequest r;
  r.method = "POST";
  r.path = "/e2e_echo";
  r.headers = {{"Origin", "https://localhost:48443"},
               {"Referer", "https://localhost:48443/login"},
               {"Content-Type", "application/json"},
               {"Wendro-Callback", "3735928559"},
               {"Wendro-Error", "1234567890"},
               {"Wendro-Invoke-Key", kKey},
               {"Accept", "*/*"},
               {"User-Agent",
                "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, "
                "like Gecko) Version/17.0 Safari/605.1.15"}};
  return r;
}

// As the bridge calls it: a copy of the request moves in (the bridge moves the one it
// read), and the page's Origin was seen before.
void BM_ParseSchemeCall(benchmark::State& state) {
  const SchemeRequest request = echo_request();
  const std::string origin = request.headers.front().second;
  for (auto _ : state) benchmark::DoNotOptimize(parse_scheme_call(request, origin));
}
BENCHMARK(BM_ParseSchemeCall);

void BM_ParseSchemeBody(benchmark::State& state) {
  const std::string text = R"({"value":"ping 1234"})";
  BodyBuffer body;
  std::memcpy(body.prepare(text.size()), text.data(), text.size());
  body.commit(text.size());
  PageJsonReader reader;
  for (auto _ : state) {
    benchmark::DoNotOptimize(parse_scheme_body_in_place(BodyKind::Json, body, reader));
  }
}
BENCHMARK(BM_ParseSchemeBody);

void BM_AnswerScript(benchmark::State& state) {
  PendingPayloads payloads;
  const ScriptReplyTo to{3735928559u, 1234567890u, true};
  for (auto _ : state) {
    benchmark::DoNotOptimize(answer_script(Answer::value("ping 1234"), to, payloads));
  }
}
BENCHMARK(BM_AnswerScript);

void BM_AnswerResponse(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(answer_response(Answer::value("ping 1234")));
}
BENCHMARK(BM_AnswerResponse);

}  // namespace
