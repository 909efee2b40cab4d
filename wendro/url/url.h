// WHATWG URL: the basic URL parser, the serializer and the component getters.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "wendro/core/result.h"

namespace wendro::url {

class Url {
 public:
  Url() = default;

  // Getters as the URL standard's URL class gives them ("https:", "#frag", ...).
  std::string href() const;
  std::string protocol() const;
  std::string username() const;
  std::string password() const;
  std::string host() const;
  std::string hostname() const;
  std::string port() const;
  std::string pathname() const;
  std::string search() const;
  std::string hash() const;
  std::string origin() const;
  // The scheme without ":" and the serialized host ("" when there is none).
  const std::string& scheme() const;

  bool is_special() const;
  bool has_opaque_path() const { return opaque_path_; }
  bool has_host() const { return host_.has_value(); }
  bool has_credentials() const { return !username_.empty() || !password_.empty(); }
  std::optional<std::uint16_t> port_number() const { return port_; }

 private:
  friend class UrlParser;
  friend class ParserRun;
  std::string scheme_;
  std::string username_;
  std::string password_;
  std::optional<std::string> host_;  // serialized host
  std::optional<std::uint16_t> port_;
  bool opaque_path_ = false;
  std::string opaque_;             // the opaque path, when opaque_path_
  std::vector<std::string> path_;  // path segments otherwise
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

// Parses `input` against an optional base. The error text says why it failed.
Result<Url> parse_url(std::string_view input, const Url* base = nullptr);

// UTS #46 "domain to ASCII" as the URL standard uses it (beStrict false).
Result<std::string> domain_to_ascii(std::string_view domain, bool be_strict = false);

// The default port of a special scheme ("http" -> 80), none for other schemes.
std::optional<std::uint16_t> default_port(std::string_view scheme);
bool is_special_scheme(std::string_view scheme);

}  // namespace wendro::url
