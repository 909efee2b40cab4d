// A control socket of the end-to-end test build: one JSON request per line, one JSON
// answer per line. Requests: {"op":"eval","script":"<function body>"} runs the body as an
// async function in window `main`'s page and answers {"ok":true,"value":...} or
// {"ok":false,"error":"..."}; {"op":"uri"} answers the page address.
#pragma once

#include <string>

namespace wendro::app {
class App;
}

namespace kestrow::e2e {

void start_control_server(wendro::app::App& app, const std::string& socket_path);

}  // namespace kestrow::e2e
