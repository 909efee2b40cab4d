// WHATWG URL: the basic URL parser, the serializer and the component getters.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "wendro/core/result.h"

namespace wendro::url {

class Url {
 public:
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

  // Implementation-defined representation follows (filled in by the URL module).
 private:
  friend class UrlParser;
  std::string scheme_;
  std::string username_;
  std::string password_;
  std::optional<std::string> host_;
  std::optional<unsigned> port_;
  bool opaque_path_ = false;
  std::string path_;  // serialized path (opaque or "/"-joined segments)
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

// Parses `input` against an optional base. The error text says why it failed.
Result<Url> parse_url(std::string_view input, const Url* base = nullptr);

// UTS #46 "domain to ASCII" as the URL standard uses it (beStrict false).
Result<std::string> domain_to_ascii(std::string_view domain, bool be_strict = false);

}  // namespace wendro::url
