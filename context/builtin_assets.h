// The program's built-in assets (start page, offline page, logo, fonts): Brotli
// streams in read-only perfect-hash tables that the build generates from dist/.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "wendro/assets/asset_source.h"
#include "wendro/assets/perfect_hash.h"

namespace kestrow {

struct AssetEntry {
  std::string_view path;    // "/index.html"
  std::string_view stored;  // one complete Brotli stream
};

struct PageHashEntry {
  std::string_view path;  // an HTML asset's path
  std::span<const wendro::assets::ContentHash> hashes;
};

template <class Entry>
struct PerfectHashTable {
  std::uint64_t hash_key;
  std::span<const wendro::assets::Displacement> displacements;
  std::span<const Entry> entries;

  const Entry* find(std::string_view key) const {
    return wendro::assets::perfect_hash_find(hash_key, displacements, entries, key,
                                             [](const Entry& e) { return e.path; });
  }
};

// References to static tables only; copied as a plain value.
struct BuiltinAssets {
  PerfectHashTable<AssetEntry> assets;
  std::span<const wendro::assets::ContentHash> shared_hashes;  // for every page
  PerfectHashTable<PageHashEntry> page_hashes;
};

// The tables generated for this build (one generated source per build variant).
BuiltinAssets builtin_asset_header();

// The asset source over `assets`; the tables it refers to are static.
std::unique_ptr<wendro::assets::AssetSource> make_builtin_asset_source(BuiltinAssets assets);

}  // namespace kestrow
