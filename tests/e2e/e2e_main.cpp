// The end-to-end test build of the program. It is the product's start-up with additions
// that exist only in this build: the loopback test server's certificate is trusted for
// its host (by the web view and by the HTTP client), the HTTP client may be pointed at
// loopback servers (KESTROW_E2E_CONNECT_TO: libcurl "connect to" entries, comma
// separated), and a control socket lets the test harness inspect the main web view
// (evaluate JavaScript, read its address).
//
// KESTROW_E2E_NO_WEB_TRUST (any value) leaves the web view's trust as the product's: the
// certificate object loads GIO's TLS back end (GnuTLS) into this process, which the
// product never does before its first request. The start-up benchmark, which shows no
// hosted page, sets it.
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "src/lib/run.h"
#include "tests/e2e/control_server.h"
#include "wendro/app/app.h"
#include "wendro/ipc/arguments.h"

namespace {

void trust_test_certificate(WebKitWebContext* context) {
  GError* error = nullptr;
  GTlsCertificate* cert = g_tls_certificate_new_from_file(KESTROW_E2E_CERT_FILE, &error);
  if (!cert) {
    g_printerr("e2e: cannot read the test certificate: %s\n", error ? error->message : "?");
    if (error) g_error_free(error);
    return;
  }
  webkit_web_context_allow_tls_certificate_for_host(context, cert, "localhost");
  g_object_unref(cert);
}

// Commands that exist only in this build, to drive the bridge's answer forms:
//  e2e_answer {size, kind}: an answer of about `size` bytes of JSON text, an array
//    ("array"), an object ("object") or a string ("string");
//  e2e_channel {onMessage, sizes}: one message per size on the page channel, then the end;
//  e2e_echo {value}: answers `value` as it came (a raw-bytes body comes back as bytes).
//    The bridge benchmark (bench/bridge) times round trips with it.
//  e2e_warn {target, message}: a warning record through the process's logger, as a
//    component of the runtime writes one (the built-in assets never miss: a missing path
//    falls back to the start page, so the asset scheme's error record cannot be provoked).
bool e2e_commands(wendro::ipc::CommandCall& call, wendro::app::AppHandle& app) {
  auto filler = [](std::size_t size) { return std::string(size, 'x'); };
  if (call.command == "e2e_echo") {
    if (auto* bytes = std::get_if<wendro::ipc::Bytes>(&call.args)) {
      call.resolver.resolve_bytes(std::move(*bytes));
      return true;
    }
    auto& args = std::get<nlohmann::json>(call.args);
    auto value = args.is_object() ? args.find("value") : args.end();
    if (value == args.end()) {
      call.resolver.reject("command e2e_echo missing required key value");
      return true;
    }
    call.resolver.resolve(std::move(*value));
    return true;
  }
  if (call.command == "e2e_answer") {
    auto size = wendro::ipc::required_arg<std::uint64_t>(call, "size");
    auto kind = wendro::ipc::required_arg<std::string>(call, "kind");
    if (!size || !kind) {
      call.resolver.reject(!size ? size.error() : kind.error());
      return true;
    }
    nlohmann::json value;
    if (*kind == "array")
      value = nlohmann::json::array({filler(*size - 4)});  // ["xx..."]
    else if (*kind == "object")
      value = nlohmann::json{{"k", filler(*size - 8)}};  // {"k":"xx..."}
    else
      value = filler(*size - 2);  // "xx..."
    call.resolver.resolve(std::move(value));
    return true;
  }
  if (call.command == "e2e_warn") {
    auto target = wendro::ipc::required_arg<std::string>(call, "target");
    auto message = wendro::ipc::required_arg<std::string>(call, "message");
    if (!target || !message) {
      call.resolver.reject(!target ? target.error() : message.error());
      return true;
    }
    app.logger().warn(*target, *message);
    call.resolver.resolve(nullptr);
    return true;
  }
  if (call.command == "e2e_channel") {
    auto channel = wendro::ipc::required_arg<wendro::ipc::PageChannel>(call, "onMessage");
    auto sizes = wendro::ipc::required_arg<std::vector<std::uint64_t>>(call, "sizes");
    if (!channel || !sizes) {
      call.resolver.reject(!channel ? channel.error() : sizes.error());
      return true;
    }
    for (std::size_t i = 0; i < sizes->size(); ++i)
      (void)channel->send(nlohmann::json{{"n", i}, {"data", filler((*sizes)[i])}});
    call.resolver.resolve(nullptr);
    return true;  // the channel's last handle goes here: the end marker follows
  }
  return false;
}

// KESTROW_E2E_EXTRA_WINDOWS=N: N more configured windows ("extra-1" ... "extra-N", each
// on the built-in offline page), made at start-up as the main window is. The growth bench
// times the main page's calls while they are open.
void add_extra_windows(wendro::app::AppContext& context) {
  const char* count = std::getenv("KESTROW_E2E_EXTRA_WINDOWS");
  const int n = count ? std::atoi(count) : 0;
  for (int i = 1; i <= n; ++i) {
    wendro::app::WindowSettings w;
    w.label = "extra-" + std::to_string(i);
    w.url = "wendro://localhost/offline.html";
    w.width = 320;
    w.height = 240;
    w.focus = false;
    context.configuration.windows.push_back(std::move(w));
  }
}

}  // namespace

int main() {
  kestrow::RunHooks hooks;
  if (!std::getenv("KESTROW_E2E_NO_WEB_TRUST")) hooks.web_context = trust_test_certificate;
  hooks.extra_commands = e2e_commands;
  hooks.net.extra_ca_file = KESTROW_E2E_CERT_FILE;
  hooks.context = add_extra_windows;
  if (const char* entries = std::getenv("KESTROW_E2E_CONNECT_TO")) {
    std::stringstream list(entries);
    for (std::string entry; std::getline(list, entry, ',');)
      if (!entry.empty()) hooks.net.connect_to.push_back(entry);
  }
  hooks.ready = [](wendro::app::App& app) {
    if (const char* path = std::getenv("KESTROW_E2E_CONTROL"))
      kestrow::e2e::start_control_server(app, path);
  };
  kestrow::run(std::move(hooks));
}
