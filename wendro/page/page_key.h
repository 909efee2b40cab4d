// The system's random source, and a key drawn from it at start (the program does not start
// without one): the Z85 text of 16 random bytes. Pages make their own page keys in the same
// form, one per document (see scripts/bridge_relay.js).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "wendro/core/result.h"

namespace wendro::page {

inline constexpr std::size_t kPageKeyBytes = 16;
inline constexpr std::size_t kPageKeyLength = 20;

// Where random bytes come from. The defaults are the kernel's; tests replace them.
struct RandomSource {
  // The kernel's random call: fills up to `size` bytes, returns the count or -1 with errno set.
  std::function<ssize_t(void* buffer, std::size_t size)> getrandom;
  // Readable once the kernel's pool is ready.
  std::string readiness_path = "/dev/random";
  // Read when the random call is not available.
  std::string fallback_path = "/dev/urandom";

  static RandomSource system();
};

// Fills `out` with random bytes: the random call, repeated when interrupted and continued after
// a short read; where it is absent, not permitted or not implemented (ENOSYS, EPERM), waits
// until the readiness file is readable and reads the fallback file instead.
Status fill_random(std::span<std::uint8_t> out, const RandomSource& source);

// Makes a new page key (20 Z85 characters). Fails only when no random bytes can be had.
Result<std::string> page_key_generator(const RandomSource& source = RandomSource::system());

// Whether the text a page's relay registered is taken as its document's key: 20 visible
// ASCII characters (no space, no control character), as every key made above is.
bool is_page_key(std::string_view text);

}  // namespace wendro::page
