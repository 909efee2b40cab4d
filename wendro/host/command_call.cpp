/*
 * Orders header names by their ASCII-lowercased bytes, compared as unsigned, so "Content-Type" and
 * "content-type" are one key in Headers.
 */
#include "wendro/host/command_call.h"

#include <algorithm>

#include "wendro/core/ascii.h"

namespace wendro::ipc {

bool HeaderLess::operator()(const std::string& a, const std::string& b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<unsigned char>(ascii_lower(x)) < static_cast<unsigned char>(ascii_lower(y));
  });
}

}  // namespace wendro::ipc
