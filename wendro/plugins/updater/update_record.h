// The native records of an offered update and of a verified download, kept in the calling
// web view's resource table.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "wendro/host/resource_table.h"
#include "wendro/plugins/updater/release_manifest.h"
#include "wendro/plugins/updater/request_headers.h"
#include "wendro/plugins/updater/update_settings.h"
#include "wendro/plugins/updater/verified_package.h"

namespace wendro::plugins::updater {

struct UpdateRecord final : app::Resource {
  const char* kind() const override { return "UpdateRecord"; }

  std::string current_version;
  std::string version;
  std::optional<DateTime> date;
  std::string download_url;
  std::string signature;
  nlohmann::json raw_json;
  std::string target;
  std::optional<std::string> proxy;  // the check's proxy URL
  RequestHeaders headers;            // the check's extra headers (without the added accept)
  std::optional<std::chrono::milliseconds> timeout;  // always empty after a check
  std::string program_file;
  std::shared_ptr<const UpdateSettings> settings;
};

struct DownloadedPackage final : app::Resource {
  explicit DownloadedPackage(VerifiedPackage p) : package(std::move(p)) {}
  const char* kind() const override { return "DownloadedPackage"; }
  VerifiedPackage package;
};

}  // namespace wendro::plugins::updater
