/* The floor for start-up benchmarks: a minimal WebKitGTK window program.
 * It opens a 1280x800 window with one web view showing a small inline page, and when
 * the page has painted it prints the page's first-contentful-paint time (epoch ms).
 * usage: bare_webkit [--report] */
#include <gtk/gtk.h>
#include <stdio.h>
#include <string.h>
#include <webkit2/webkit2.h>

static const char* kPage =
    "<!doctype html><html><head><meta charset=utf-8><title>Bare</title>"
    "<style>html,body{margin:0;height:100%;background:#030303;color:#fff;font-family:sans-serif}"
    "div{display:flex;height:100%;align-items:center;justify-content:center;font-size:24px}</style>"
    "</head><body><div>Kestrow <span style='color:#2fbf76'>RMS</span></div></body></html>";

static void on_js(GObject* source, GAsyncResult* res, gpointer data) {
  JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), res, NULL);
  if (v) {
    char* s = jsc_value_to_string(v);
    printf("paint %s\n", s);
    fflush(stdout);
    g_free(s);
    g_object_unref(v);
  }
}

static gboolean poll_paint(gpointer view) {
  webkit_web_view_evaluate_javascript(
      WEBKIT_WEB_VIEW(view),
      "(() => { const e = performance.getEntriesByType('paint')"
      ".find(p => p.name === 'first-contentful-paint');"
      " return e ? String(performance.timeOrigin + e.startTime) : 'none'; })()",
      -1, NULL, NULL, NULL, on_js, NULL);
  return G_SOURCE_CONTINUE;
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, "about:blank");
  gtk_widget_show_all(window);
  if (argc > 1 && strcmp(argv[1], "--report") == 0) g_timeout_add(20, poll_paint, view);
  gtk_main();
  return 0;
}
