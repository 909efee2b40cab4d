/*
 * Cuts one 128-bit hash of the key into three 32-bit parts; the upper half of h2 is unused.
 */
#include "wendro/assets/perfect_hash.h"

#include "wendro/assets/siphash.h"

namespace wendro::assets {

KeyHashes key_hashes(std::uint64_t hash_key, std::string_view key) {
  const SipHash128 h = siphash13_128(0, hash_key, key);
  return {static_cast<std::uint32_t>(h.h1 >> 32), static_cast<std::uint32_t>(h.h1),
          static_cast<std::uint32_t>(h.h2)};
}

}  // namespace wendro::assets
