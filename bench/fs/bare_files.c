/* The floor for the file-system benchmark: the plainest way a WebKitGTK program can move a
 * file's bytes between disk and a page, over a URL scheme of its own.
 *
 *  - files://localhost/read  answers the whole file (read into memory, then handed over)
 *  - files://localhost/write takes the POST body and writes it to the file
 *
 * The page offers readBare() (an ArrayBuffer) and writeBare(bytes). Driven over standard
 * input and output as bench/bridge/bare_echo is: "ready", then one JSON string a line
 * holding the body of an async function to run in the page, one answer line for each.
 *
 * usage: bare_files FILE */
#include <gtk/gtk.h>
#include <stdio.h>
#include <string.h>
#include <webkit2/webkit2.h>

#include "floor_driver.h"

static const char* kPage =
    "<!doctype html><html><head><meta charset=utf-8><title>Files</title></head>"
    "<body><p>files</p><script>\n"
    "window.readBare = () => fetch('/read').then((r) => r.arrayBuffer());\n"
    "window.writeBare = (bytes) => fetch('/write', {method: 'POST', body: bytes,"
    " headers: {'Content-Type': 'application/octet-stream'}}).then((r) => r.text());\n"
    "</script></body></html>";

static WebKitWebView* view;
static const char* file_path;

static void on_files_request(WebKitURISchemeRequest* request, gpointer data) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  if (strcmp(path, "/read") == 0) {
    gchar* contents = NULL;
    gsize length = 0;
    g_file_get_contents(file_path, &contents, &length, NULL);
    floor_finish(request, g_bytes_new_take(contents, length), "application/octet-stream");
    return;
  }
  if (strcmp(path, "/write") == 0) {
    GBytes* all = floor_read_body(request);
    gsize size = 0;
    const void* bytes = g_bytes_get_data(all, &size);
    FILE* out = fopen(file_path, "wb");
    const gboolean ok = out && fwrite(bytes, 1, size, out) == size;
    if (out) fclose(out);
    g_bytes_unref(all);
    floor_finish(request, g_bytes_new_static(ok ? "ok" : "failed", ok ? 2 : 6), "text/plain");
    return;
  }
  floor_finish(request, g_bytes_new_static(kPage, strlen(kPage)), "text/html");
}

static void on_load_changed(WebKitWebView* v, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_FINISHED) floor_driver_start(v);
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc < 2) {
    fputs("usage: bare_files FILE\n", stderr);
    return 2;
  }
  file_path = argv[1];
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "files", on_files_request, NULL, NULL);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "files");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "files");

  WebKitUserContentManager* manager = webkit_user_content_manager_new();

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_user_content_manager(manager));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), NULL);
  webkit_web_view_load_uri(view, "files://localhost/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
