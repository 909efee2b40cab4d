// What an update endpoint answers: the release's version, notes, date and packages.
#pragma once

#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "wendro/app/semver.h"
#include "wendro/core/result.h"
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

// Decodes an endpoint's JSON answer. Texts: "missing field `version`", "duplicate field
// `version`" (both `version` and `name`), the version parser's text, "invalid value for
// `pub_date`: <why>", "the `url` field was not set on the updater response", "the
// `signature` field was not set on the updater response", and the JSON reader's type texts.
Result<ReleaseManifest> decode_release_manifest(const nlohmann::json& document);

// The package of the release for `platform_key`: "the platform `<key>` was not found on the
// response `platforms` object" when a per-platform manifest has no such entry.
Result<PlatformEntry> select_package(const ReleaseManifest& manifest,
                                     const std::string& platform_key);

}  // namespace wendro::plugins::updater
