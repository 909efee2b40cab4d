/*
 * Turns the updater's JSON configuration entry into typed settings and stops at the first problem
 * found. One pass over the object fills the fields, with nested lists and the "windows" object
 * decoded by helpers whose error text is passed up unchanged. Loading adds a second stage after
 * decoding: the https rule for endpoints, and a fixed prefix in front of an error from either
 * stage. Keys that no branch recognises are skipped without an error.
 */
#include "wendro/plugins/updater/update_settings.h"

#include "wendro/ipc/arguments.h"

namespace wendro::plugins::updater {

namespace {

using nlohmann::json;

// Keeps the order of the array. One bad element fails the whole list, while an empty array gives
// an empty list.
Result<std::vector<std::string>> read_texts(const json& v) {
  if (!v.is_array()) return make_error(ipc::invalid_type_text(v, "a sequence"));
  std::vector<std::string> out;
  for (const auto& item : v) {
    auto text = ipc::read_json_text(item);
    if (!text) return make_error(text.error());
    out.push_back(std::move(*text));
  }
  return out;
}

Result<WindowsSettings> read_windows(const json& v) {
  if (!v.is_object()) return make_error(ipc::invalid_type_text(v, "struct WindowsConfig"));
  WindowsSettings out;
  const json* mode = nullptr;
  // Both spellings name one field, so an object holding "installMode" and "install-mode" together
  // is refused as a duplicate.
  for (const auto& [key, item] : v.items()) {
    if (key != "installMode" && key != "install-mode") continue;
    if (mode) return make_error("duplicate field `installMode`");
    mode = &item;
  }
  if (mode) {
    auto text = ipc::read_json_text(*mode);
    if (!text) return make_error(text.error());
    if (*text == "basicUi")
      out.install_mode = WindowsInstallMode::BasicUi;
    else if (*text == "quiet")
      out.install_mode = WindowsInstallMode::Quiet;
    else if (*text == "passive")
      out.install_mode = WindowsInstallMode::Passive;
    else
      return make_error("unknown variant `" + *text +
                        "`, expected one of `basicUi`, `quiet`, `passive`");
  }
  // A second pass, made after the mode is decoded: a bad mode is reported before bad arguments,
  // whatever the order of the keys.
  const json* args = nullptr;
  for (const auto& [key, item] : v.items()) {
    if (key != "installerArgs" && key != "installer-args") continue;
    if (args) return make_error("duplicate field `installerArgs`");
    args = &item;
  }
  if (args) {
    auto list = read_texts(*args);
    if (!list) return make_error(list.error());
    out.installer_args = std::move(*list);
  }
  return out;
}

}  // namespace

Result<UpdateSettings> decode_update_settings(const json& value) {
  if (!value.is_object()) return make_error(ipc::invalid_type_text(value, "struct Config"));
  UpdateSettings out;
  bool have_pubkey = false, have_insecure = false;
  // nlohmann::json iterates its default objects in sorted key order, so with several bad fields
  // the alphabetically first one gives the error.
  for (const auto& [key, item] : value.items()) {
    if (key == "endpoints") {
      auto texts = read_texts(item);
      if (!texts) return make_error(texts.error());
      for (const auto& text : *texts) {
        auto parsed = url::parse_url(text);
        if (!parsed) return make_error(parsed.error());
        out.endpoints.push_back(std::move(*parsed));
      }
    } else if (key == "pubkey") {
      auto text = ipc::read_json_text(item);
      if (!text) return make_error(text.error());
      out.pubkey = std::move(*text);
      have_pubkey = true;
    } else if (key == "dangerousInsecureTransportProtocol" ||
               key == "dangerous-insecure-transport-protocol") {
      if (have_insecure) return make_error("duplicate field `dangerousInsecureTransportProtocol`");
      if (!item.is_boolean()) return make_error(ipc::invalid_type_text(item, "a boolean"));
      out.dangerous_insecure_transport_protocol = item.get<bool>();
      have_insecure = true;
    } else if (key == "windows") {
      // A null "windows" counts as absent and leaves the optional empty.
      if (item.is_null()) continue;
      auto windows = read_windows(item);
      if (!windows) return make_error(windows.error());
      out.windows = std::move(*windows);
    }
  }
  // The flag tracks the presence of the key, not its content. It is tested after the loop, so a
  // bad field elsewhere is reported first.
  if (!have_pubkey) return make_error("missing field `pubkey`");
  return out;
}

Result<UpdateSettings> load_update_settings(const json& value) {
  auto fail = [](const std::string& why) {
    return make_error("Error deserializing 'plugins.updater' within your Wendro configuration: " +
                      why);
  };
  auto settings = decode_update_settings(value);
  if (!settings) return fail(settings.error());
  // This has to wait for the full decode, since the flag and the endpoints are separate fields. An
  // empty endpoint list passes here; the check command refuses it later.
  if (!settings->dangerous_insecure_transport_protocol) {
    for (const auto& endpoint : settings->endpoints)
      if (endpoint.scheme() != "https")
        return fail("The configured updater endpoint must use a secure protocol like `https`.");
  }
  return settings;
}

}  // namespace wendro::plugins::updater
