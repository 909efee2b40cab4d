/* The floor for bridge benchmarks: the plainest echo a WebKitGTK program can make over
 * the two mechanisms the shell's bridge uses.
 *
 *  - URL scheme: the page (served by the same scheme, so calls are same-origin) POSTs to
 *    echo://localhost/echo; the handler reads the whole body and answers it unchanged.
 *  - Script messages: the page posts a text to the "echo" handler; the handler evaluates
 *    `__echoReply(<text>)` in the page. The page sends JSON, so the text is a valid
 *    expression and nothing is parsed on the native side.
 *
 * The page offers echoScheme(value) and echoMessage(value), each returning a promise of
 * the echoed value (JSON round trip).
 *
 * Driven over standard input and output as floor_driver.h describes.
 *
 * usage: bare_echo */
#include <gtk/gtk.h>
#include <stdio.h>
#include <string.h>
#include <webkit2/webkit2.h>

#include "floor_driver.h"

static const char* kPage =
    "<!doctype html><html><head><meta charset=utf-8><title>Echo</title></head>"
    "<body><p>echo</p><script>\n"
    "window.echoScheme = (value) => fetch('/echo', {method: 'POST', body: JSON.stringify(value),"
    " headers: {'Content-Type': 'application/json'}}).then((r) => r.json());\n"
    "const pending = new Map();\n"
    "let next = 1;\n"
    "window.__echoReply = (m) => { const done = pending.get(m.id); pending.delete(m.id);"
    " done(m.value); };\n"
    "window.echoMessage = (value) => new Promise((resolve) => { const id = next++;"
    " pending.set(id, resolve);"
    " window.webkit.messageHandlers.echo.postMessage(JSON.stringify({id, value})); });\n"
    "</script></body></html>";

static WebKitWebView* view;

static void on_echo_request(WebKitURISchemeRequest* request, gpointer data) {
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (method && strcmp(method, "POST") == 0) {
    floor_finish(request, floor_read_body(request), "application/json");
    return;
  }
  floor_finish(request, g_bytes_new_static(kPage, strlen(kPage)), "text/html");
}

static void on_message(WebKitUserContentManager* manager, WebKitJavascriptResult* result,
                       gpointer data) {
  char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  GString* script = g_string_sized_new(strlen(text) + 16);
  g_string_append(script, "__echoReply(");
  g_string_append(script, text);
  g_string_append_c(script, ')');
  webkit_web_view_evaluate_javascript(view, script->str, (gssize)script->len, NULL, NULL, NULL,
                                      NULL, NULL);
  g_string_free(script, TRUE);
  g_free(text);
}

static void on_load_changed(WebKitWebView* v, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_FINISHED) floor_driver_start(v);
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "echo", on_echo_request, NULL, NULL);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "echo");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "echo");

  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(manager, "echo");
  g_signal_connect(manager, "script-message-received::echo", G_CALLBACK(on_message), NULL);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_user_content_manager(manager));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), NULL);
  webkit_web_view_load_uri(view, "echo://localhost/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
