// The three build settings of the program; each executable links its own values.
#pragma once

#include <string_view>

namespace kestrow {

struct BuildSettings {
  std::string_view hosted_host;      // host of the hosted retail application, "kestrow.cloud"
  std::string_view update_endpoint;  // URL with {{target}}, {{arch}}, {{current_version}}
  std::string_view update_pubkey;    // minisign public key (Base64), or the placeholder text
};

const BuildSettings& build_settings();

}  // namespace kestrow
