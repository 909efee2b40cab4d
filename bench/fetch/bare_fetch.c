/* The floor for the fetch benchmark: a bare WebKitGTK window showing a page of the loopback
 * HTTPS server, whose own fetch() moves the bytes. It trusts the server's certificate for
 * "localhost" and runs each line of its standard input (a JSON string holding the body of
 * an async function) in the page, answering one JSON line {"ok", "value"|"error"}.
 *
 * usage: bare_fetch URL CERT_FILE   (prints "ready" once the page has loaded) */
#include <gio/gunixinputstream.h>
#include <gtk/gtk.h>
#include <stdio.h>
#include <webkit2/webkit2.h>

static WebKitWebView* view;
static GDataInputStream* input;

static void read_next(void);

static void print_error(const char* message) {
  GString* out = g_string_new("{\"ok\":false,\"error\":\"");
  for (const char* p = message; *p; ++p) {
    if (*p == '"' || *p == '\\') g_string_append_c(out, '\\');
    if ((unsigned char)*p < 0x20) g_string_append_c(out, ' ');
    else g_string_append_c(out, *p);
  }
  g_string_append(out, "\"}\n");
  fputs(out->str, stdout);
  g_string_free(out, TRUE);
}

static void on_js_done(GObject* source, GAsyncResult* res, gpointer data) {
  GError* error = NULL;
  JSCValue* value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), res, &error);
  if (!value) {
    print_error(error ? error->message : "unknown");
    g_clear_error(&error);
  } else {
    char* json = jsc_value_is_undefined(value) ? NULL : jsc_value_to_json(value, 0);
    printf("{\"ok\":true,\"value\":%s}\n", json ? json : "null");
    g_free(json);
    g_object_unref(value);
  }
  fflush(stdout);
  read_next();
}

static void on_line(GObject* source, GAsyncResult* res, gpointer data) {
  gsize length = 0;
  char* line = g_data_input_stream_read_line_finish_utf8(G_DATA_INPUT_STREAM(source), res,
                                                         &length, NULL);
  if (!line) {
    gtk_main_quit();
    return;
  }
  GVariantDict args;
  g_variant_dict_init(&args, NULL);
  g_variant_dict_insert(&args, "source", "s", line);
  webkit_web_view_call_async_javascript_function(
      view, "return await new (Object.getPrototypeOf(async function () {}).constructor)"
            "(JSON.parse(source))();",
      -1, g_variant_dict_end(&args), NULL, NULL, NULL, on_js_done, NULL);
  g_free(line);
}

static void read_next(void) {
  g_data_input_stream_read_line_async(input, G_PRIORITY_DEFAULT, NULL, on_line, NULL);
}

static void on_load_changed(WebKitWebView* v, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_FINISHED || input) return;
  input = g_data_input_stream_new(g_unix_input_stream_new(0, FALSE));
  puts("ready");
  fflush(stdout);
  read_next();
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
