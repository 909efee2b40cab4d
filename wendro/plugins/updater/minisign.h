// Minisign keys and signatures (Ed25519), as the update key setting and the release
// manifest carry them: each is the standard Base64 of the text of a minisign file.
//
// Key file:        line 1 comment; line 2 Base64 of 42 bytes: "Ed" or "ED", key id (8),
//                  public key (32).
// Signature file:  line 1 comment; line 2 Base64 of 74 bytes: "Ed" (signs the bytes) or "ED"
//                  (signs their BLAKE2b-512 digest), key id (8), signature (64); line 3
//                  "trusted comment: " and the comment; line 4 Base64 of the 64-byte global
//                  signature over the signature and the trusted comment.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "wendro/core/result.h"

namespace wendro::plugins::updater {

struct MinisignKey {
  std::array<std::uint8_t, 2> algorithm{};
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> public_key{};
};

struct MinisignSignature {
  bool prehashed = false;  // "ED"
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};
};

// Decode the setting's / manifest's Base64 text and parse the minisign file inside.
Result<MinisignKey> decode_minisign_key(std::string_view base64_text);
Result<MinisignSignature> decode_minisign_signature(std::string_view base64_text);

// Checks `data` against the signature with the key: key ids, the signature over the data
// (or its digest), then the global signature over the signature and the trusted comment.
Status verify_minisign(const MinisignKey& key, const MinisignSignature& signature,
                       std::span<const std::uint8_t> data);

// All verification steps in order, from the two Base64 texts; the first failure's text.
Status verify_update_signature(std::string_view pubkey_text, std::string_view signature_text,
                               std::span<const std::uint8_t> data);

}  // namespace wendro::plugins::updater
