// What an update endpoint answers: the release's version, notes, date and packages.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "wendro/core/result.h"
#include "wendro/host/semver.h"
#include "wendro/plugins/updater/rfc3339.h"

namespace wendro::plugins::updater {

struct PlatformEntry {
  std::string url;  // serialised URL
  std::string signature;
};

struct ReleaseManifest {
  app::Version version;
  std::optional<std::string> notes;
  std::optional<DateTime> pub_date;
  // Present (possibly empty): the per-platform form; the top-level url and signature are
  // ignored then. Absent: `url` and `signature` are set.
  std::optional<std::map<std::string, PlatformEntry>> platforms;
  std::string url;
  std::string signature;
  nlohmann::json raw;  // the document as read
};

// A JSON text as read, with the members that an object gave more than once (the value keeps
// the last of them). Each entry is the path of keys from the top to the repeated member;
// members inside arrays are not recorded.
struct JsonDocument {
  JsonDocument(nlohmann::json v = nullptr) : value(std::move(v)) {}
  nlohmann::json value;
  std::vector<std::vector<std::string>> repeated;
};

// Reads a JSON text; none when it is not JSON.
std::optional<JsonDocument> read_json_document(std::string_view text);

// Decodes an endpoint's JSON answer. Texts: "missing field `version`", "duplicate field
// `<name>`" (a field of the manifest or of a platform entry given twice; `version` and `name`
// count as one field), the version parser's text, "invalid value for `pub_date`: <why>",
// "the `url` field was not set on the updater response", "the `signature` field was not set
// on the updater response", and the JSON reader's type texts.
Result<ReleaseManifest> decode_release_manifest(const JsonDocument& document);

// The package of the release for `platform_key`: "the platform `<key>` was not found on the
// response `platforms` object" when a per-platform manifest has no such entry.
Result<PlatformEntry> select_package(const ReleaseManifest& manifest,
                                     const std::string& platform_key);

}  // namespace wendro::plugins::updater
