// The source of the built-in pages, served on the "wendro" URL scheme.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace wendro::assets {

enum class HashKind { Script, Style };

// One CSP hash source, e.g. 'sha256-...=' (53 characters with the quotes).
struct ContentHash {
  HashKind kind;
  std::string_view source;
};

class AssetSource {
 public:
  virtual ~AssetSource() = default;
  // Called once when the application starts running, before the set-up step.
  virtual void prepare_assets() = 0;
  // The expanded bytes of the asset under `key` ("/index.html"), or nothing.
  virtual std::optional<std::vector<std::uint8_t>> load_asset(std::string_view key) const = 0;
  // (path, stored bytes) pairs in table order, borrowed from the table.
  virtual std::vector<std::pair<std::string_view, std::string_view>> list_assets() const = 0;
  // The shared hashes, then those of the page whose key is `key`.
  virtual std::vector<ContentHash> content_hashes(std::string_view key) const = 0;
};

// "/x" stays "/x"; "x" becomes "/x".
inline std::string asset_key(std::string_view text) {
  if (!text.empty() && text.front() == '/') return std::string(text);
  return "/" + std::string(text);
}

}  // namespace wendro::assets
