// The text of an operating-system failure: its description, " (os error ", the number, ")".
#pragma once

#include <cerrno>
#include <cstring>
#include <string>

#include "wendro/core/result.h"

namespace wendro::plugins::updater {

inline std::string os_error_text(int err) {
  return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")";
}
inline Error os_error(int err) {
  return make_error(os_error_text(err));
}

}  // namespace wendro::plugins::updater
