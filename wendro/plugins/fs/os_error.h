// Operating-system failures as the file-system commands report them:
// the system's description, " (os error ", the number, ")".
#pragma once

#include <cerrno>
#include <string>

namespace wendro::plugins::fs {

std::string os_error_text(int error);
// The text of the current errno.
inline std::string last_os_error() {
  return os_error_text(errno);
}

}  // namespace wendro::plugins::fs
