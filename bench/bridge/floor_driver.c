/* The request loop shared by the floor programs (see floor_driver.h). */
#include "floor_driver.h"

#include <gio/gunixinputstream.h>
#include <gtk/gtk.h>
#include <stdio.h>

static WebKitWebView* driven;
static GDataInputStream* input;

/* Declared early because the loop is a cycle: read_next, on_line, on_js_done, then read_next
   again. */
static void read_next(void);

static void print_error(const char* message) {
  GString* out = g_string_new("{\"ok\":false,\"error\":\"");
  for (const char* p = message; *p; ++p) {
    /* A message such as `bad "x"` goes out as `bad \"x\"`; control characters become spaces, so a
       line break can't split the answer. */
    if (*p == '"' || *p == '\\') g_string_append_c(out, '\\');
    if ((unsigned char)*p < 0x20)
      g_string_append_c(out, ' ');
    else
      g_string_append_c(out, *p);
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
    /* Undefined has no JSON form and is answered as null; indent 0 keeps the JSON on one line. */
    char* json = jsc_value_is_undefined(value) ? NULL : jsc_value_to_json(value, 0);
    printf("{\"ok\":true,\"value\":%s}\n", json ? json : "null");
    g_free(json);
    g_object_unref(value);
  }
  /* Piped stdout is block-buffered, so without the flush the driver would wait for an answer still
     held here. */
  fflush(stdout);
  /* Reading on only after answering keeps one call in flight and the answers in request order. */
  read_next();
}

static void on_line(GObject* source, GAsyncResult* res, gpointer data) {
  gsize length = 0;
  char* line =
      g_data_input_stream_read_line_finish_utf8(G_DATA_INPUT_STREAM(source), res, &length, NULL);
  /* NULL means end of input, but also a read error or invalid UTF-8; each ends the program's main
     loop. */
  if (!line) {
    gtk_main_quit();
    return;
  }
  /* The line is the function body as a JSON string; the page decodes it. */
  GVariantDict args;
  g_variant_dict_init(&args, NULL);
  g_variant_dict_insert(&args, "source", "s", line);
  /* The async function constructor is no global, hence the prototype lookup. The line `"return 1 +
     1"` is answered with value 2. */
  webkit_web_view_call_async_javascript_function(
      driven,
      "return await new (Object.getPrototypeOf(async function () {}).constructor)"
      "(JSON.parse(source))();",
      -1, g_variant_dict_end(&args), NULL, NULL, NULL, on_js_done, NULL);
  g_free(line);
}

static void read_next(void) {
  g_data_input_stream_read_line_async(input, G_PRIORITY_DEFAULT, NULL, on_line, NULL);
}

void floor_driver_start(WebKitWebView* view) {
  /* A reload finishes loading again; a set input stops a second reader on stdin. */
  if (input) return;
  driven = view;
  input = g_data_input_stream_new(g_unix_input_stream_new(0, FALSE));
  puts("ready");
  fflush(stdout);
  read_next();
}

GBytes* floor_read_body(WebKitURISchemeRequest* request) {
  GByteArray* all = g_byte_array_new();
  GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
  if (body) {
    guint8 buf[65536];
    gssize n;
    /* Blocks until the body ends; an error (negative) also stops the loop, keeping the bytes read
       so far. */
    while ((n = g_input_stream_read(body, buf, sizeof buf, NULL, NULL)) > 0)
      g_byte_array_append(all, buf, (guint)n);
    g_object_unref(body);
  }
  return g_byte_array_free_to_bytes(all);
}

void floor_finish(WebKitURISchemeRequest* request, GBytes* body, const char* type) {
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, (gint64)g_bytes_get_size(body));
  webkit_uri_scheme_response_set_content_type(response, type);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  /* The stream holds its own reference to the bytes, so the caller's can be dropped. */
  g_bytes_unref(body);
}
