// Package bytes that passed the signature check. The install takes nothing else, so an
// unverified byte cannot reach it: the only way to make one is `verify_package`.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "wendro/core/result.h"

namespace wendro::plugins::updater {

class VerifiedPackage {
 public:
  std::span<const std::uint8_t> bytes() const { return bytes_; }

 private:
  explicit VerifiedPackage(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  friend Result<VerifiedPackage> verify_package(std::string_view, std::string_view,
                                                std::vector<std::uint8_t>);
  std::vector<std::uint8_t> bytes_;
};

// Verifies `bytes` against the key setting's text and the release's signature text (both
// Base64 of minisign files); the first failing step's text otherwise.
Result<VerifiedPackage> verify_package(std::string_view pubkey_text,
                                       std::string_view signature_text,
                                       std::vector<std::uint8_t> bytes);

}  // namespace wendro::plugins::updater
