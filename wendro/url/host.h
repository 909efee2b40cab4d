// Host parsing for URLs: domains, IPv4 and IPv6 addresses and opaque hosts.
#pragma once

#include <string>
#include <string_view>

#include "wendro/core/result.h"

namespace wendro::url {

// Parses `input` (scalar values as UTF-8) into a serialized host ("[::1]",
// "192.168.0.1", "example.com"); opaque hosts are percent-encoded only.
Result<std::string> parse_host(std::string_view input, bool is_opaque);

bool is_forbidden_host_code_point(char c);
bool is_forbidden_domain_code_point(char c);

}  // namespace wendro::url
