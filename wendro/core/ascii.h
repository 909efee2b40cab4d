// Letter case as protocols compare it (HTTP header names, URL schemes and hosts, percent
// escapes): only A-Z and a-z are folded; every other byte is compared as it is.
#pragma once

#include <cstddef>
#include <string_view>

namespace wendro {

constexpr char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

}  // namespace wendro
