// Minisign keys and signatures as the update settings and release manifests carry them:
// the Base64 decoder on any text, and the key and signature parsers and the verification
// on any file text (Base64-encoded here, as the settings hold it).
#include <sodium.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "tests/fuzz/fuzz_input.h"
#include "wendro/plugins/updater/base64.h"
#include "wendro/plugins/updater/minisign.h"

namespace {

std::string encode(std::string_view bytes) {
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace wendro::plugins::updater;
  kestrow::fuzz::FuzzInput input(data, size);
  const std::string_view whole(reinterpret_cast<const char*>(data), size);

  // Any text: decoded, it encodes back to exactly the same text (the decoder is canonical).
  if (auto decoded = decode_base64(whole)) {
    FUZZ_CHECK(encode(std::string_view(reinterpret_cast<const char*>(decoded->data()),
                                       decoded->size())) == whole);
  } else {
    FUZZ_CHECK(!decoded.error().empty());
  }

  // The first line as a key file, the rest as a signature file, verified over both texts.
  const std::string key_file(input.line());
  const std::string signature_file(input.rest());
  const std::string key_text = encode(key_file), signature_text = encode(signature_file);
  auto key = decode_minisign_key(key_text);
  if (key)
    FUZZ_CHECK(key->algorithm[0] == 'E' && (key->algorithm[1] == 'd' || key->algorithm[1] == 'D'));
  auto signature = decode_minisign_signature(signature_text);
  if (signature) FUZZ_CHECK(signature->trusted_comment.find('\n') == std::string::npos);
  auto checked =
      verify_update_signature(key_text, signature_text, std::span<const std::uint8_t>(data, size));
  // Nothing made up from the input verifies unless the key and signature both parsed.
  if (checked) FUZZ_CHECK(key && signature);
  return 0;
}
