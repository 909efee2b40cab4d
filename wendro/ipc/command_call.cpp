/*
 * Orders header names with ASCII capitals folded to lower case, so "Accept" and "accept" are one
 * map key.
 */
#include "wendro/ipc/command_call.h"

#include <algorithm>

namespace wendro::ipc {

namespace {
char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
}  // namespace

bool HeaderLess::operator()(const std::string& a, const std::string& b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    // Unsigned, so bytes above 0x7F sort after ASCII.
    return static_cast<unsigned char>(ascii_lower(x)) < static_cast<unsigned char>(ascii_lower(y));
  });
}

}  // namespace wendro::ipc
