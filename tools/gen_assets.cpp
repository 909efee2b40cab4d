// Build-time generator of the program's built-in assets.
//
//   gen_assets <output.cpp> <dist-dir> <hosted-host> <path>...
//
// Reads each <path> (relative to <dist-dir>) and writes a C++ source that defines
// kestrow::builtin_asset_header(): every file as one Brotli stream in a perfect-hash
// table keyed by "/<path>", and the CSP hashes of each HTML page's inline scripts.
// In HTML pages "__KESTROW_HOSTED_HOST__" is replaced by <hosted-host> first, so the
// stored page and its hashes are those of the page as served.
#include <brotli/decode.h>
#include <brotli/encode.h>
#include <sodium.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <numeric>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "wendro/assets/perfect_hash.h"

namespace {

using wendro::assets::Displacement;
using wendro::assets::KeyHashes;

constexpr std::string_view kHostPlaceholder = "__KESTROW_HOSTED_HOST__";

struct Asset {
  std::string path;  // "/fonts/x.ttf"
  std::string stored;
  std::vector<std::string> script_hashes;
};

std::optional<std::string> read_file(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t pos = text.find(from); pos != std::string::npos;
       pos = text.find(from, pos + to.size())) {
    text.replace(pos, from.size(), to);
  }
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The texts of the page's inline script elements (those without a "src" attribute).
std::vector<std::string> inline_scripts(const std::string& page) {
  std::vector<std::string> out;
  const std::string folded = lower(page);
  std::size_t pos = 0;
  while ((pos = folded.find("<script", pos)) != std::string::npos) {
    const std::size_t open_end = folded.find('>', pos);
    if (open_end == std::string::npos) break;
    const std::size_t close = folded.find("</script>", open_end);
    if (close == std::string::npos) break;
    const std::string attributes = folded.substr(pos + 7, open_end - pos - 7);
    if (attributes.find("src=") == std::string::npos) {
      out.push_back(page.substr(open_end + 1, close - open_end - 1));
    }
    pos = close + 9;
  }
  return out;
}

std::string csp_sha256(const std::string& text) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return "'sha256-" + std::string(b64) + "'";
}

std::optional<std::string> brotli_compress(const std::string& data) {
  std::string out(BrotliEncoderMaxCompressedSize(data.size()), '\0');
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                             data.size(), reinterpret_cast<const std::uint8_t*>(data.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data()))) {
    return std::nullopt;
  }
  out.resize(size);
  // The stream must give the file back exactly.
  std::string check(data.size(), '\0');
  std::size_t check_size = check.size();
  if (BrotliDecoderDecompress(out.size(), reinterpret_cast<const std::uint8_t*>(out.data()),
                              &check_size, reinterpret_cast<std::uint8_t*>(check.data())) !=
          BROTLI_DECODER_RESULT_SUCCESS ||
      check_size != data.size() || check != data) {
    return std::nullopt;
  }
  return out;
}

// Displacements that put every key on an entry of its own, or nothing for this key.
// Buckets of up to five keys each, largest first, each given the first free pair.
std::optional<std::vector<Displacement>> place(std::uint64_t hash_key,
                                               const std::vector<std::string>& keys,
                                               std::vector<std::size_t>& slot_of_key) {
  const std::uint32_t n = static_cast<std::uint32_t>(keys.size());
  const std::uint32_t bucket_count = (n + 4) / 5;
  std::vector<KeyHashes> hashes;
  for (const std::string& k : keys) hashes.push_back(wendro::assets::key_hashes(hash_key, k));
  std::vector<std::vector<std::size_t>> buckets(bucket_count);
  for (std::size_t i = 0; i < keys.size(); ++i) buckets[hashes[i].g % bucket_count].push_back(i);
  std::vector<std::size_t> order(bucket_count);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return buckets[a].size() > buckets[b].size();
  });

  std::vector<Displacement> displacements(bucket_count, Displacement{0, 0});
  std::vector<bool> taken(n, false);
  slot_of_key.assign(n, 0);
  for (std::size_t b : order) {
    bool placed = false;
    for (std::uint32_t d1 = 0; d1 < n && !placed; ++d1) {
      for (std::uint32_t d2 = 0; d2 < n && !placed; ++d2) {
        std::vector<std::uint32_t> slots;
        bool ok = true;
        for (std::size_t k : buckets[b]) {
          const std::uint32_t s = wendro::assets::displaced_index(hashes[k], {d1, d2}, n);
          if (taken[s] || std::find(slots.begin(), slots.end(), s) != slots.end()) {
            ok = false;
            break;
          }
          slots.push_back(s);
        }
        if (!ok) continue;
        for (std::size_t i = 0; i < buckets[b].size(); ++i) {
          taken[slots[i]] = true;
          slot_of_key[buckets[b][i]] = slots[i];
        }
        displacements[b] = {d1, d2};
        placed = true;
      }
    }
    if (!placed) return std::nullopt;
  }
  return displacements;
}

std::string literal(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\n      \"";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0 && i % 24 == 0) out += "\"\n      \"";
    const auto b = static_cast<unsigned char>(bytes[i]);
    out += "\\x";
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out + "\"";
}

std::string displacement_list(const std::vector<Displacement>& ds) {
  std::string out;
  for (const Displacement& d : ds) {
    out += "    {" + std::to_string(d.d1) + "u, " + std::to_string(d.d2) + "u},\n";
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::cerr << "usage: gen_assets <output.cpp> <dist-dir> <hosted-host> <path>...\n";
    return 2;
  }
  if (sodium_init() < 0) {
    std::cerr << "gen_assets: libsodium failed to initialise\n";
    return 1;
  }
  const std::string output = argv[1];
  const std::string dist = argv[2];
  const std::string host = argv[3];

  std::vector<Asset> assets;
  for (int i = 4; i < argc; ++i) {
    const std::string rel = argv[i];
    auto content = read_file(dist + "/" + rel);
    if (!content) {
      std::cerr << "gen_assets: cannot read " << dist << "/" << rel << "\n";
      return 1;
    }
    Asset a;
    a.path = "/" + rel;
    if (rel.ends_with(".html")) {
      replace_all(*content, kHostPlaceholder, host);
      for (const std::string& script : inline_scripts(*content)) {
        a.script_hashes.push_back(csp_sha256(script));
      }
    }
    auto stored = brotli_compress(*content);
    if (!stored) {
      std::cerr << "gen_assets: Brotli compression of " << rel << " failed\n";
      return 1;
    }
    a.stored = std::move(*stored);
    assets.push_back(std::move(a));
  }

  std::vector<std::string> asset_keys;
  std::vector<std::string> page_keys;
  for (const Asset& a : assets) {
    asset_keys.push_back(a.path);
    if (!a.script_hashes.empty()) page_keys.push_back(a.path);
  }

  // One hash key for both tables; the search is deterministic, so builds repeat.
  std::uint64_t hash_key = 0x6b657374726f77ULL;
  std::vector<std::size_t> asset_slots, page_slots;
  std::optional<std::vector<Displacement>> asset_disp, page_disp;
  for (int attempt = 0;; ++attempt) {
    if (attempt > 0) hash_key = hash_key * 6364136223846793005ULL + 1442695040888963407ULL;
    if (attempt == 100000) {
      std::cerr << "gen_assets: no collision-free hash key found\n";
      return 1;
    }
    asset_disp = place(hash_key, asset_keys, asset_slots);
    if (!asset_disp) continue;
    if (page_keys.empty()) break;
    page_disp = place(hash_key, page_keys, page_slots);
    if (page_disp) break;
  }

  std::vector<const Asset*> asset_table(assets.size());
  for (std::size_t i = 0; i < assets.size(); ++i) asset_table[asset_slots[i]] = &assets[i];
  std::vector<const Asset*> page_table(page_keys.size());
  {
    std::size_t p = 0;
    for (const Asset& a : assets) {
      if (!a.script_hashes.empty()) page_table[page_slots[p++]] = &a;
    }
  }

  std::ostringstream out;
  out << "// Generated by gen_assets from dist/ for the hosted host \"" << host
      << "\". Do not edit.\n"
      << "#include \"context/builtin_assets.h\"\n\n"
      << "namespace kestrow {\nnamespace {\n\n"
      << "using wendro::assets::ContentHash;\nusing wendro::assets::Displacement;\n"
      << "using wendro::assets::HashKind;\n\n";
  for (std::size_t i = 0; i < asset_table.size(); ++i) {
    out << "// " << asset_table[i]->path << "\nconstexpr char kStored" << i
        << "[] =" << literal(asset_table[i]->stored) << ";\n\n";
  }
  out << "constexpr AssetEntry kAssetEntries[] = {\n";
  for (std::size_t i = 0; i < asset_table.size(); ++i) {
    out << "    {\"" << asset_table[i]->path << "\", {kStored" << i << ", sizeof(kStored" << i
        << ") - 1}},\n";
  }
  out << "};\n\nconstexpr Displacement kAssetDisplacements[] = {\n"
      << displacement_list(*asset_disp) << "};\n\n";
  for (std::size_t i = 0; i < page_table.size(); ++i) {
    out << "constexpr ContentHash kPageHashes" << i << "[] = {\n";
    for (const std::string& h : page_table[i]->script_hashes) {
      out << "    {HashKind::Script, \"" << h << "\"},\n";
    }
    out << "};\n\n";
  }
  if (!page_table.empty()) {
    out << "constexpr PageHashEntry kPageEntries[] = {\n";
    for (std::size_t i = 0; i < page_table.size(); ++i) {
      out << "    {\"" << page_table[i]->path << "\", kPageHashes" << i << "},\n";
    }
    out << "};\n\nconstexpr Displacement kPageDisplacements[] = {\n"
        << displacement_list(*page_disp) << "};\n\n";
  }
  out << "}  // namespace\n\n"
      << "BuiltinAssets builtin_asset_header() {\n"
      << "  constexpr std::uint64_t kHashKey = " << hash_key << "ULL;\n"
      << "  return BuiltinAssets{\n"
      << "      {kHashKey, kAssetDisplacements, kAssetEntries},\n"
      << "      {},\n";
  if (page_table.empty()) {
    out << "      {kHashKey, {}, {}},\n";
  } else {
    out << "      {kHashKey, kPageDisplacements, kPageEntries},\n";
  }
  out << "  };\n}\n\n}  // namespace kestrow\n";

  std::ofstream file(output, std::ios::binary | std::ios::trunc);
  file << out.str();
  if (!file) {
    std::cerr << "gen_assets: cannot write " << output << "\n";
    return 1;
  }
  return 0;
}
