// The text of an operating-system failure as commands report it:
// the system's description, " (os error ", the number, ")".
#pragma once

#include <cstring>
#include <string>

namespace wendro {

inline std::string os_error_text(int err) {
  return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")";
}

}  // namespace wendro
