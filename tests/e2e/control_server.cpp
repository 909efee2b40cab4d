/*
 * Serves a line-based JSON protocol on a Unix socket from GLib's main loop. A Connection travels
 * as callback data through a cycle: read_next waits for a line, on_line passes it to handle, and
 * reply writes the answer and starts the next read. A script takes a detour, since its answer
 * waits for on_js_done. A connection thus has one operation pending at a time, and answers keep
 * the order of the requests.
 */
#include "tests/e2e/control_server.h"

#include <gio/gio.h>
#include <gio/gunixsocketaddress.h>
#include <jsc/jsc.h>

#include <nlohmann/json.hpp>

#include "wendro/app/app.h"

namespace kestrow::e2e {

namespace {

// Heap state of one client, freed in on_line when reading ends. It holds references to connection
// and in; out belongs to the connection and is not released separately.
struct Connection {
  wendro::app::App* app;
  GSocketConnection* connection;
  GDataInputStream* in;
  GOutputStream* out;
};

void read_next(Connection* c);

// The write blocks the main loop until it ends. dump() escapes line breaks inside strings, so an
// answer stays on one line.
void reply(Connection* c, const nlohmann::json& answer) {
  std::string line = answer.dump() + "\n";
  g_output_stream_write_all(c->out, line.data(), line.size(), nullptr, nullptr, nullptr);
  read_next(c);
}

void on_js_done(GObject* source, GAsyncResult* result, gpointer data) {
  auto* c = static_cast<Connection*>(data);
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source),
                                                                          result, &error);
  if (!value) {
    reply(c, {{"ok", false}, {"error", error ? error->message : "unknown"}});
    if (error) g_error_free(error);
    return;
  }
  // A script that returns nothing gives undefined, which has no JSON form and is answered as null.
  // The body "return 1 + 1" is answered with the value 2.
  nlohmann::json out = nullptr;
  if (!jsc_value_is_undefined(value)) {
    char* text = jsc_value_to_json(value, 0);
    if (text) {
      out = nlohmann::json::parse(text, nullptr, false);
      g_free(text);
    }
  }
  g_object_unref(value);
  reply(c, {{"ok", true}, {"value", out}});
}

void handle(Connection* c, const std::string& line) {
  auto request = nlohmann::json::parse(line, nullptr, false);
  auto window = c->app->find_webview_window("main");
  if (!window) return reply(c, {{"ok", false}, {"error", "no window main"}});
  const std::string op = request.value("op", "");
  if (op == "uri") {
    const char* uri = webkit_web_view_get_uri(window->webview);
    return reply(c, {{"ok", true}, {"value", uri ? uri : ""}});
  }
  if (op == "eval") {
    const std::string script = request.value("script", "");
    webkit_web_view_call_async_javascript_function(window->webview, script.c_str(), -1, nullptr,
                                                   nullptr, nullptr, nullptr, on_js_done, c);
    // No answer yet: on_js_done sends it, and no read is pending meanwhile that could free c.
    return;
  }
  reply(c, {{"ok", false}, {"error", "unknown op"}});
}

void on_line(GObject* source, GAsyncResult* result, gpointer data) {
  auto* c = static_cast<Connection*>(data);
  gsize length = 0;
  char* line = g_data_input_stream_read_line_finish_utf8(G_DATA_INPUT_STREAM(source), result,
                                                         &length, nullptr);
  if (!line) {
    g_object_unref(c->in);
    g_object_unref(c->connection);
    delete c;
    return;
  }
  std::string text(line, length);
  g_free(line);
  handle(c, text);
}

void read_next(Connection* c) {
  g_data_input_stream_read_line_async(c->in, G_PRIORITY_DEFAULT, nullptr, on_line, c);
}

gboolean on_incoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer data) {
  // The service drops its reference after the signal, so the connection needs one of its own to
  // outlast this handler.
  auto* c = new Connection{static_cast<wendro::app::App*>(data),
                           G_SOCKET_CONNECTION(g_object_ref(connection)), nullptr, nullptr};
  c->in = g_data_input_stream_new(g_io_stream_get_input_stream(G_IO_STREAM(connection)));
  c->out = g_io_stream_get_output_stream(G_IO_STREAM(connection));
  read_next(c);
  return TRUE;
}

}  // namespace

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer) {
  g_printerr("e2e: load failed: %s: %s\n", uri, error ? error->message : "?");
  return FALSE;
}

// The incoming handler keeps a pointer to app, so app must outlive the service. Window main must
// already exist for its load failures to be reported.
void start_control_server(wendro::app::App& app, const std::string& socket_path) {
  // Load failures go to standard error, where a failing test shows them.
  if (auto main = app.find_webview_window("main"))
    g_signal_connect(main->webview, "load-failed", G_CALLBACK(on_load_failed), nullptr);
  GSocketService* service = g_socket_service_new();
  GSocketAddress* address = g_unix_socket_address_new(socket_path.c_str());
  GError* error = nullptr;
  if (!g_socket_listener_add_address(G_SOCKET_LISTENER(service), address, G_SOCKET_TYPE_STREAM,
                                     G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, &error)) {
    g_printerr("e2e: control socket: %s\n", error->message);
    g_error_free(error);
  }
  g_object_unref(address);
  g_signal_connect(service, "incoming", G_CALLBACK(on_incoming), &app);
  g_socket_service_start(service);
  // The service lives as long as the process.
}

}  // namespace kestrow::e2e
