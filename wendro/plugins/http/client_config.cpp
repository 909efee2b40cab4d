/*
 * Turns the `clientConfig` JSON of a page's "fetch" into a ClientConfig, checking types and ranges
 * on the way. read_client_config takes the fields in a fixed order and returns at the first
 * failure, so its caller gets one error and no half-filled config. The helpers word an error
 * relative to the value they were given, and their callers put the field names in front. URLs are
 * only required to be texts here.
 */
#include "wendro/plugins/http/client_config.h"

#include <chrono>

namespace wendro::plugins::http {
namespace {

using ipc::ArgError;
using ipc::invalid_type_text;
using ipc::invalid_value_text;

// Names nest as the error travels up: a numeric password for the https proxy ends as "proxy:
// https: basicAuth.password: " followed by the type text. A complete error passes through
// unchanged.
ArgError in_field(std::string_view field, ArgError inner) {
  if (inner.complete) return inner;
  return ArgError{std::string(field) + ": " + inner.text};
}

ArgError missing(std::string_view field) {
  return ArgError{"missing field `" + std::string(field) + "`"};
}

// A null counts as absent, so `data: null` is skipped while `url: null` reports a missing field.
// The pointer refers into `object` and must not outlive it.
const nlohmann::json* member(const nlohmann::json& object, const char* name) {
  auto it = object.find(name);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

Result<std::string, ArgError> text(const nlohmann::json& v) {
  if (!v.is_string()) return ArgError{invalid_type_text(v, "a string")};
  return v.get<std::string>();
}

// Accepts integers from 0 to `max`. With max 255, 300 and -1 are invalid values, while 5.0 and "5"
// are invalid types.
Result<std::uint64_t, ArgError> unsigned_number(const nlohmann::json& v, std::string_view name,
                                                std::uint64_t max) {
  if (v.is_number_unsigned()) {
    if (v.get<std::uint64_t>() > max) return ArgError{invalid_value_text(v, name)};
    return v.get<std::uint64_t>();
  }
  // The unsigned case has to come first: is_number_integer() is true for unsigned numbers too, and
  // reading 18446744073709551615 as int64 would give -1.
  if (v.is_number_integer()) {
    const auto n = v.get<std::int64_t>();
    if (n < 0 || static_cast<std::uint64_t>(n) > max) return ArgError{invalid_value_text(v, name)};
    return static_cast<std::uint64_t>(n);
  }
  return ArgError{invalid_type_text(v, name)};
}

// An HTTP method is a token ("GET", "PATCH", "PROPFIND").
bool is_method(const std::string& method) {
  // Header names follow the same token grammar, so their check serves here; its own error text is
  // dropped and the caller words the failure.
  return net::check_header_name(method).ok();
}

Result<net::Proxy, ArgError> read_proxy(const nlohmann::json& v) {
  net::Proxy proxy;
  if (v.is_string()) {
    proxy.url = v.get<std::string>();
    return proxy;
  }
  if (!v.is_object()) return ArgError{invalid_type_text(v, "a proxy URL or a proxy object")};
  const nlohmann::json* url = member(v, "url");
  if (!url) return missing("url");
  auto url_text = text(*url);
  if (!url_text) return in_field("url", url_text.error_value());
  proxy.url = std::move(*url_text);
  if (const nlohmann::json* auth = member(v, "basicAuth")) {
    if (!auth->is_object())
      return in_field("basicAuth", ArgError{invalid_type_text(*auth, "a map")});
    const nlohmann::json* user = member(*auth, "username");
    const nlohmann::json* password = member(*auth, "password");
    if (!user) return in_field("basicAuth", missing("username"));
    if (!password) return in_field("basicAuth", missing("password"));
    auto user_text = text(*user);
    if (!user_text) return in_field("basicAuth.username", user_text.error_value());
    auto password_text = text(*password);
    if (!password_text) return in_field("basicAuth.password", password_text.error_value());
    proxy.basic_auth = std::make_pair(std::move(*user_text), std::move(*password_text));
  }
  if (const nlohmann::json* no_proxy = member(v, "noProxy")) {
    auto list = text(*no_proxy);
    if (!list) return in_field("noProxy", list.error_value());
    proxy.no_proxy = std::move(*list);
  }
  return proxy;
}

Result<ProxyChoice, ArgError> read_proxy_choice(const nlohmann::json& v) {
  if (!v.is_object()) return ArgError{invalid_type_text(v, "a map")};
  ProxyChoice choice;
  // Pairing each name with the address of its slot lets one body fill all three. An absent entry
  // leaves its slot empty, so `{}` yields a choice that names no proxy.
  for (auto [name, slot] : {std::pair{"all", &choice.all}, std::pair{"http", &choice.http},
                            std::pair{"https", &choice.https}}) {
    if (const nlohmann::json* entry = member(v, name)) {
      auto proxy = read_proxy(*entry);
      if (!proxy) return in_field(name, proxy.error_value());
      *slot = std::move(*proxy);
    }
  }
  return choice;
}

}  // namespace

// The scheme's own entry wins over `all`: with {all: A, https: B}, "https" gets B and "http" gets
// A. The comparison is exact, so `scheme` must be in lower case.
std::optional<net::Proxy> ProxyChoice::for_scheme(const std::string& scheme) const {
  if (scheme == "https" && https) return https;
  if (scheme == "http" && http) return http;
  return all;
}

Result<ClientConfig, ArgError> read_client_config(const nlohmann::json& value) {
  if (!value.is_object()) return ArgError{invalid_type_text(value, "struct ClientConfig")};
  ClientConfig config;
  net::Request& request = config.request;

  const nlohmann::json* method = member(value, "method");
  if (!method) return missing("method");
  auto method_text = text(*method);
  if (!method_text) return in_field("method", method_text.error_value());
  if (!is_method(*method_text))
    return in_field("method", ArgError{invalid_value_text(*method, "an HTTP method")});
  request.method = std::move(*method_text);

  const nlohmann::json* url = member(value, "url");
  if (!url) return missing("url");
  auto url_text = text(*url);
  if (!url_text) return in_field("url", url_text.error_value());
  request.url = std::move(*url_text);

  if (const nlohmann::json* headers = member(value, "headers")) {
    if (!headers->is_array())
      return in_field("headers", ArgError{invalid_type_text(*headers, "a sequence")});
    for (const nlohmann::json& pair : *headers) {
      if (!pair.is_array() || pair.size() != 2) {
        return in_field("headers", ArgError{invalid_type_text(pair, "a pair of strings")});
      }
      auto name = text(pair[0]);
      if (!name) return in_field("headers", name.error_value());
      auto value_text = text(pair[1]);
      if (!value_text) return in_field("headers", value_text.error_value());
      // The `true` marks the text as complete, so it goes out without the "headers: " prefix that
      // the type errors above carry.
      if (auto ok = net::check_header_name(*name); !ok) return ArgError{ok.error(), true};
      auto bytes = net::header_value_bytes(*value_text);
      if (!bytes) return ArgError{bytes.error(), true};
      request.headers.emplace_back(std::move(*name), std::move(*bytes));
    }
  }

  if (const nlohmann::json* data = member(value, "data")) {
    if (!data->is_array())
      return in_field("data", ArgError{invalid_type_text(*data, "a sequence")});
    std::vector<std::uint8_t> body;
    body.reserve(data->size());
    for (const nlohmann::json& byte : *data) {
      auto b = unsigned_number(byte, "u8", 255);
      if (!b) return in_field("data", b.error_value());
      body.push_back(static_cast<std::uint8_t>(*b));
    }
    // A missing or null `data` leaves the body unassigned, while `[]` assigns an empty one.
    request.body = std::move(body);
  }

  // Set before the field is read, so a missing or null limit keeps the default; an explicit 0
  // stays 0.
  request.max_redirections = kDefaultMaxRedirections;
  if (const nlohmann::json* max = member(value, "maxRedirections")) {
    auto n = unsigned_number(*max, "u32", 0xFFFFFFFFu);
    if (!n) return in_field("maxRedirections", n.error_value());
    request.max_redirections = static_cast<long>(*n);
  }
  if (const nlohmann::json* timeout = member(value, "connectTimeout")) {
    // Milliseconds, at most what libcurl's setting holds (about 24 days).
    auto n = unsigned_number(*timeout, "u64", 0x7FFFFFFF);
    if (!n) return in_field("connectTimeout", n.error_value());
    request.connect_timeout = std::chrono::milliseconds(*n);
  }
  if (const nlohmann::json* proxy = member(value, "proxy")) {
    auto choice = read_proxy_choice(*proxy);
    if (!choice) return in_field("proxy", choice.error_value());
    config.proxy = std::move(*choice);
  }
  return config;
}

}  // namespace wendro::plugins::http
