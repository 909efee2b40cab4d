// The end-to-end test build of the program. It is the product's start-up with two
// additions that exist only in this build: the loopback test server's certificate is
// trusted for its host, and a control socket lets the test harness inspect the
// main web view (evaluate JavaScript, read its address).
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "src/lib/run.h"
#include "tests/e2e/control_server.h"
#include "wendro/app/app.h"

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

}  // namespace

int main() {
  kestrow::RunHooks hooks;
  hooks.web_context = trust_test_certificate;
  hooks.ready = [](wendro::app::App& app) {
    if (const char* path = std::getenv("KESTROW_E2E_CONTROL")) kestrow::e2e::start_control_server(app, path);
  };
  kestrow::run(std::move(hooks));
}
