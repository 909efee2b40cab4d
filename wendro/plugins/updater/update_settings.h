// The update plug-in's settings: the plug-in's configuration entry, decoded and checked once
// when the plug-in is set up.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "wendro/core/result.h"
#include "wendro/url/url.h"

namespace wendro::plugins::updater {

enum class WindowsInstallMode { BasicUi, Quiet, Passive };

struct WindowsSettings {
  WindowsInstallMode install_mode = WindowsInstallMode::Passive;
  std::vector<std::string> installer_args;
};

struct UpdateSettings {
  std::vector<url::Url> endpoints;  // tried in this order
  std::string pubkey;               // the verification key; its form is checked at download
  bool dangerous_insecure_transport_protocol = false;
  std::optional<WindowsSettings> windows;  // read and checked; without effect here
};

// Decodes the configuration entry. The error is the decoder's own text ("missing field
// `pubkey`", a URL parser's text, ...).
Result<UpdateSettings> decode_update_settings(const nlohmann::json& value);

// Decodes and validates (only https endpoints unless the insecure flag is set); the error
// is the full text the application build fails with:
// "Error deserializing 'plugins.updater' within your Wendro configuration: <why>".
Result<UpdateSettings> load_update_settings(const nlohmann::json& value);

}  // namespace wendro::plugins::updater
