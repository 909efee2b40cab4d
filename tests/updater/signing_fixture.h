// Keys and signatures made by the real `minisign` tool, as the update settings and the
// release manifest carry them (Base64 of the key or signature file's text).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace wendro::test {

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& content, unsigned mode = 0644);
std::string base64(const std::string& bytes);
std::vector<std::uint8_t> bytes_of(const std::string& text);

// A minisign key pair without a password.
class SigningKey {
 public:
  SigningKey();
  // The update settings' `pubkey` form.
  std::string pubkey_setting() const;
  // The release manifest's `signature` form for `data`: pre-hashed ("ED") unless `legacy`
  // (plain "Ed"); `trusted_comment` as given to minisign -t.
  std::string sign(const std::string& data, bool legacy = false,
                   const std::string& trusted_comment = "timestamp:1 file:update") const;
  // The raw text of the signature file for `data` (for edits by a test).
  std::string signature_file(const std::string& data, bool legacy = false,
                             const std::string& trusted_comment = "timestamp:1 file:update") const;

 private:
  TempDir dir_;
};

}  // namespace wendro::test
