/* The floor for the fetch benchmark: a bare WebKitGTK window showing a page of the loopback
 * HTTPS server, whose own fetch() moves the bytes. It trusts the server's certificate for
 * "localhost" and runs each line of its standard input (a JSON string holding the body of
 * an async function) in the page, answering one JSON line {"ok", "value"|"error"}.
 *
 * usage: bare_fetch URL CERT_FILE   (prints "ready" once the page has loaded) */
#include <gtk/gtk.h>
#include <stdio.h>
#include <webkit2/webkit2.h>

#include "floor_driver.h"

static WebKitWebView* view;

static void on_load_changed(WebKitWebView* v, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_FINISHED) floor_driver_start(v);
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc < 3) {
    fputs("usage: bare_fetch URL CERT_FILE\n", stderr);
    return 2;
  }
  WebKitWebContext* context = webkit_web_context_get_default();
  GError* error = NULL;
  GTlsCertificate* cert = g_tls_certificate_new_from_file(argv[2], &error);
  if (!cert) {
    fprintf(stderr, "bare_fetch: %s\n", error->message);
    return 1;
  }
  webkit_web_context_allow_tls_certificate_for_host(context, cert, "localhost");
  g_object_unref(cert);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), NULL);
  webkit_web_view_load_uri(view, argv[1]);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
