#include "context/builtin_assets.h"

#include <brotli/decode.h>

namespace kestrow {
namespace {

// Expands one complete Brotli stream; a stream that ends early or is corrupt gives
// nothing.
std::optional<std::vector<std::uint8_t>> expand(std::string_view stored) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!decoder) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(stored.size());
  std::size_t available_in = stored.size();
  const auto* next_in = reinterpret_cast<const std::uint8_t*>(stored.data());
  while (true) {
    std::uint8_t chunk[16384];
    std::size_t available_out = sizeof chunk;
    std::uint8_t* next_out = chunk;
    const BrotliDecoderResult result = BrotliDecoderDecompressStream(
        decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    out.insert(out.end(), chunk, next_out);
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        if (available_in != 0) return std::nullopt;  // bytes after the stream's end
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        continue;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:  // the stream stops short
      case BROTLI_DECODER_RESULT_ERROR:
        return std::nullopt;
    }
  }
}

class BuiltinAssetSource final : public wendro::assets::AssetSource {
 public:
  explicit BuiltinAssetSource(BuiltinAssets assets) : assets_(assets) {}

  void prepare_assets() override {}

  std::optional<std::vector<std::uint8_t>> load_asset(std::string_view key) const override {
    const AssetEntry* entry = assets_.assets.find(key);
    if (!entry) return std::nullopt;
    return expand(entry->stored);
  }

  std::vector<std::pair<std::string_view, std::string_view>> list_assets() const override {
    std::vector<std::pair<std::string_view, std::string_view>> out;
    for (const AssetEntry& e : assets_.assets.entries) out.emplace_back(e.path, e.stored);
    return out;
  }

  std::vector<wendro::assets::ContentHash> content_hashes(std::string_view key) const override {
    std::vector<wendro::assets::ContentHash> out(assets_.shared_hashes.begin(),
                                                 assets_.shared_hashes.end());
    if (const PageHashEntry* page = assets_.page_hashes.find(key)) {
      out.insert(out.end(), page->hashes.begin(), page->hashes.end());
    }
    return out;
  }

 private:
  BuiltinAssets assets_;
};

}  // namespace

std::unique_ptr<wendro::assets::AssetSource> make_builtin_asset_source(BuiltinAssets assets) {
  return std::make_unique<BuiltinAssetSource>(assets);
}

}  // namespace kestrow
