// Lookup in the read-only perfect-hash tables that the build generates: SipHash-1-3
// (128-bit) of the key picks a displacement pair, the pair and the hash pick the entry.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace wendro::assets {

struct Displacement {
  std::uint32_t d1;
  std::uint32_t d2;
};

// The three 32-bit parts of a key's hash that the table uses.
struct KeyHashes {
  std::uint32_t g;   // upper half of h1: chooses the displacement pair
  std::uint32_t f1;  // lower half of h1
  std::uint32_t f2;  // lower half of h2
};

KeyHashes key_hashes(std::uint64_t hash_key, std::string_view key);

// (d1 * f1 + d2 + f2) mod 2^32, then mod entry_count.
inline std::uint32_t displaced_index(const KeyHashes& h, Displacement d,
                                     std::uint32_t entry_count) {
  return (d.d1 * h.f1 + d.d2 + h.f2) % entry_count;
}

// The entry whose path (`path_of(entry)`) equals `key` byte for byte, or nullptr.
template <class Entry, class PathOf>
const Entry* perfect_hash_find(std::uint64_t hash_key, std::span<const Displacement> displacements,
                               std::span<const Entry> entries, std::string_view key,
                               PathOf path_of) {
  if (displacements.empty() || entries.empty()) return nullptr;
  const KeyHashes h = key_hashes(hash_key, key);
  const Displacement d = displacements[h.g % displacements.size()];
  const Entry& candidate =
      entries[displaced_index(h, d, static_cast<std::uint32_t>(entries.size()))];
  return path_of(candidate) == key ? &candidate : nullptr;
}

}  // namespace wendro::assets
