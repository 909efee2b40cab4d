/*
 * Formats an error number as text, so 2 gives "No such file or directory (os error 2)"; numbers
 * without a description keep a readable form.
 */
#include "wendro/plugins/fs/os_error.h"

#include <cstring>

namespace wendro::plugins::fs {

std::string os_error_text(int error) {
  const char* description = ::strerrordesc_np(error);
  std::string text = description ? description : "Unknown error " + std::to_string(error);
  return text + " (os error " + std::to_string(error) + ")";
}

}  // namespace wendro::plugins::fs
