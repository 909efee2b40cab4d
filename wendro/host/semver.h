// Semantic Versioning 2.0.0 versions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "wendro/core/result.h"

namespace wendro::app {

struct Version {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre;    // pre-release identifiers joined by ".", empty when none
  std::string build;  // build metadata, empty when none

  std::string to_string() const;
  // Precedence of Semantic Versioning (build metadata ignored).
  friend int compare_precedence(const Version& a, const Version& b);
  friend bool operator==(const Version& a, const Version& b) {
    return a.major == b.major && a.minor == b.minor && a.patch == b.patch && a.pre == b.pre &&
           a.build == b.build;
  }
  friend bool operator<(const Version& a, const Version& b) { return compare_precedence(a, b) < 0; }
};

int compare_precedence(const Version& a, const Version& b);
// A total order: precedence first, then the build metadata (empty is smallest; identifiers
// one by one, numeric ones by value and then by fewer leading zeros, numeric before
// alphanumeric, alphanumeric as ASCII text, more identifiers greater). So 0.0.2+1 > 0.0.2.
int compare_versions(const Version& a, const Version& b);
// Whether any part differs as text (build metadata "01" differs from "1").
bool versions_differ(const Version& a, const Version& b);
Result<Version> parse_version(std::string_view text);

}  // namespace wendro::app
