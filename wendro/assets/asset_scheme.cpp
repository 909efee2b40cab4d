/*
 * Connects the asset answers to WebKit: registration hands the web context a heap-allocated
 * handler, and each request on the scheme is answered from it in one synchronous pass. The plain
 * answer is converted into a GLib stream, a status and libsoup headers before the request is
 * finished. The handler lives as long as the registration and is freed by its destroy callback.
 */
#include "wendro/assets/asset_scheme.h"

#include <libsoup/soup.h>

#include <string>

#include "wendro/core/handle.h"

namespace wendro::assets {
namespace {

// Shares ownership of the source, but only borrows the logger.
struct SchemeHandler {
  std::shared_ptr<const AssetSource> source;
  AssetSchemeOptions options;
  const Logger* logger;
};

void answer(WebKitURISchemeRequest* request, const SchemeHandler& handler) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  AssetResponse response =
      answer_asset_request(uri ? uri : "", handler.options.window_origin, *handler.source,
                           handler.options.settings, handler.options.random, *handler.logger);

  const std::size_t length = response.body.size();
  // g_bytes_new copies the body, so WebKit can go on reading the stream after `response` is
  // destroyed.
  GBytesPtr bytes(g_bytes_new(response.body.data(), length));
  auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
  auto scheme_response = GObjectPtr<WebKitURISchemeResponse>::adopt(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(length)));
  webkit_uri_scheme_response_set_status(scheme_response.get(), static_cast<guint>(response.status),
                                        nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : response.headers) {
    // Append, unlike replace, keeps several headers of the same name.
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  // WebKit keeps the content type apart from the headers. The view is copied into a string because
  // the C call needs a terminating NUL.
  if (auto type = response.header("Content-Type")) {
    webkit_uri_scheme_response_set_content_type(scheme_response.get(), std::string(*type).c_str());
  }
  // The response takes the headers over.
  webkit_uri_scheme_response_set_http_headers(scheme_response.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request, scheme_response.get());
}

}  // namespace

void register_asset_scheme(WebKitWebContext* context, std::shared_ptr<const AssetSource> source,
                           AssetSchemeOptions options, const Logger& logger) {
  const std::string scheme(kAssetScheme);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  // Ownership passes to the context with the registration below; the last callback deletes the
  // handler.
  auto* handler = new SchemeHandler{std::move(source), std::move(options), &logger};
  webkit_web_context_register_uri_scheme(
      context, scheme.c_str(),
      [](WebKitURISchemeRequest* request, gpointer data) {
        answer(request, *static_cast<const SchemeHandler*>(data));
      },
      handler, [](gpointer data) { delete static_cast<SchemeHandler*>(data); });
}

}  // namespace wendro::assets
