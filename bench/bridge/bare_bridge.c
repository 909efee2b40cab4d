/* The same-work floor for bridge benchmarks: a bare WebKitGTK program that speaks the
 * bridge's fixed wire forms and does nothing else.
 *
 *  - URL scheme: the page is a cross-origin HTTPS page (the bench's loopback server); it
 *    POSTs the call's JSON body to ipc://localhost/<command> with the three Wendro-*
 *    headers and a JSON content type. The handler checks the page key, reads the whole
 *    body and answers the echoed value (application/json, Wendro-Response: ok, the CORS
 *    headers the page needs to read it).
 *  - Script messages: the page posts the call's JSON text to the "ipc" handler; the
 *    handler evaluates the answer in the callback form with two arguments,
 *    `window.__FLOOR__.runCallback(<id>, <value>)`, against a minimal callback registry.
 *
 * The page offers floorScheme(value) and floorMessage(value): the echo command's call
 * with {value} as arguments, each returning a promise of the answer. The native side
 * takes the value from the text by position (the page writes it last) instead of parsing.
 * Driven over standard input and output as floor_driver.h describes.
 *
 * usage: bare_bridge PAGE_URL CERTIFICATE_FILE  (the certificate is trusted for localhost) */
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <stdlib.h>
#include <string.h>
#include <webkit2/webkit2.h>

#include "floor_driver.h"

#define PAGE_KEY "floor-page-key"

static const char* kPageScript =
    "(function () {\n"
    "  const key = '" PAGE_KEY
    "';\n"
    "  const callbacks = new Map();\n"
    "  let next = 1;\n"
    "  function register(resolve, reject) {\n"
    "    const ok = next++, error = next++;\n"
    "    callbacks.set(ok, (v) => { callbacks.delete(ok); callbacks.delete(error); resolve(v); "
    "});\n"
    "    callbacks.set(error, (e) => { callbacks.delete(ok); callbacks.delete(error); reject(e); "
    "});\n"
    "    return [ok, error];\n"
    "  }\n"
    "  const runCallback = (id, value) => { const f = callbacks.get(id); if (f) f(value); };\n"
    "  window.__FLOOR__ = { runCallback };\n"
    "  window.floorScheme = (value) => new Promise((resolve, reject) => {\n"
    "    const [ok, error] = register(resolve, reject);\n"
    "    fetch('ipc://localhost/e2e_echo', { method: 'POST', body: JSON.stringify({ value }),\n"
    "      headers: { 'Content-Type': 'application/json', 'Wendro-Callback': String(ok),\n"
    "                 'Wendro-Error': String(error), 'Wendro-Invoke-Key': key } })\n"
    "      .then((r) => r.json().then((v) =>\n"
    "        runCallback(r.headers.get('Wendro-Response') === 'ok' ? ok : error, v)), reject);\n"
    "  });\n"
    "  window.floorMessage = (value) => new Promise((resolve, reject) => {\n"
    "    const [ok, error] = register(resolve, reject);\n"
    "    window.webkit.messageHandlers.ipc.postMessage(JSON.stringify({ cmd: 'e2e_echo',\n"
    "      callback: ok, error, options: {}, __WENDRO_INVOKE_KEY__: key, payload: { value } }));\n"
    "  });\n"
    "})();\n";

static WebKitWebView* view;

static void finish(WebKitURISchemeRequest* request, int status, GBytes* body) {
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, (gint64)g_bytes_get_size(body));
  webkit_uri_scheme_response_set_status(response, (guint)status, NULL);
  webkit_uri_scheme_response_set_content_type(response,
                                              status == 200 ? "application/json" : "text/plain");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Access-Control-Allow-Origin", "*");
  soup_message_headers_replace(headers, "Access-Control-Expose-Headers", "Wendro-Response");
  soup_message_headers_replace(headers, "Access-Control-Allow-Headers", "*");
  if (status == 200) soup_message_headers_replace(headers, "Wendro-Response", "ok");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(body);
}

static GBytes* text(const char* s) {
  return g_bytes_new_static(s, strlen(s));
}

static void on_ipc_request(WebKitURISchemeRequest* request, gpointer data) {
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (method && strcmp(method, "OPTIONS") == 0) return finish(request, 204, text(""));
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* key = headers ? soup_message_headers_get_one(headers, "Wendro-Invoke-Key") : NULL;
  const char* callback = headers ? soup_message_headers_get_one(headers, "Wendro-Callback") : NULL;
  const char* error = headers ? soup_message_headers_get_one(headers, "Wendro-Error") : NULL;
  if (!key || strcmp(key, PAGE_KEY) != 0 || !callback || !error) {
    return finish(request, 500, text("bad call"));
  }
  /* The body is {"value":<value>}: the answer is the value. */
  static const char kOpen[] = "{\"value\":";
  const gsize open = sizeof kOpen - 1;
  GBytes* whole = floor_read_body(request);
  gsize size = g_bytes_get_size(whole);
  if (size < open + 1 || memcmp(g_bytes_get_data(whole, NULL), kOpen, open) != 0) {
    g_bytes_unref(whole);
    return finish(request, 500, text("bad body"));
  }
  GBytes* value = g_bytes_new_from_bytes(whole, open, size - open - 1);
  g_bytes_unref(whole);
  finish(request, 200, value);
}

static void on_message(WebKitUserContentManager* manager, WebKitJavascriptResult* result,
                       gpointer data) {
  char* message = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  /* {"cmd":"e2e_echo","callback":N,...,"__WENDRO_INVOKE_KEY__":"...","payload":{"value":V}} */
  static const char kCallback[] = "\"callback\":";
  static const char kPayload[] =
      "\"__WENDRO_INVOKE_KEY__\":\"" PAGE_KEY "\",\"payload\":{\"value\":";
  const char* c = strstr(message, kCallback);
  const char* p = strstr(message, kPayload);
  if (c && p) {
    const unsigned long id = strtoul(c + sizeof kCallback - 1, NULL, 10);
    const char* value = p + sizeof kPayload - 1;
    const size_t length = strlen(value) - 2;
    GString* script = g_string_sized_new(length + 64);
    g_string_printf(script, "window.__FLOOR__.runCallback(%lu, ", id);
    g_string_append_len(script, value, (gssize)length);
    g_string_append_c(script, ')');
    webkit_web_view_evaluate_javascript(view, script->str, (gssize)script->len, NULL, NULL, NULL,
                                        NULL, NULL);
    g_string_free(script, TRUE);
  }
  g_free(message);
}

static void on_load_changed(WebKitWebView* v, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_FINISHED) floor_driver_start(v);
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc != 3) {
    g_printerr("usage: bare_bridge PAGE_URL CERTIFICATE_FILE\n");
    return 2;
  }
  WebKitWebContext* context = webkit_web_context_get_default();
  GError* error = NULL;
  GTlsCertificate* cert = g_tls_certificate_new_from_file(argv[2], &error);
  if (!cert) {
    g_printerr("bare_bridge: %s\n", error->message);
    return 1;
  }
  webkit_web_context_allow_tls_certificate_for_host(context, cert, "localhost");
  g_object_unref(cert);
  webkit_web_context_register_uri_scheme(context, "ipc", on_ipc_request, NULL, NULL);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "ipc");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "ipc");

  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(manager, "ipc");
  g_signal_connect(manager, "script-message-received::ipc", G_CALLBACK(on_message), NULL);
  WebKitUserScript* script =
      webkit_user_script_new(kPageScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, NULL, NULL);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_user_content_manager(manager));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), NULL);
  webkit_web_view_load_uri(view, argv[1]);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
