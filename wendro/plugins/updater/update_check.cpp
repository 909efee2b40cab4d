#include "wendro/plugins/updater/update_check.h"

#include "wendro/plugins/updater/endpoint_url.h"
#include "wendro/plugins/updater/update_install.h"

namespace wendro::plugins::updater {

bool release_offered(const app::Version& current, const app::Version& release,
                     bool allow_downgrades) {
  if (allow_downgrades) return app::versions_differ(current, release);
  return app::compare_versions(release, current) > 0;
}

Result<std::optional<OfferedRelease>> run_check(const CheckPlan& plan, const FetchEndpoint& fetch,
                                                const Logger& log) {
  if (plan.endpoints.empty()) return make_error("Updater does not have any endpoints set.");
  const std::string version = encode_version(plan.current.to_string());
  std::optional<std::string> remembered;  // the failure that ends the walk, if it ends badly
  std::optional<ReleaseManifest> manifest;
  for (const auto& endpoint : plan.endpoints) {
    auto url = fill_endpoint(endpoint, version, plan.target, plan.arch);
    if (!url) return make_error(url.error());
    log.log(LogLevel::Debug, kLogTarget,
            "checking for updates " + url_without_credentials(url->href()));
    auto answer = fetch(*url);
    if (!answer) {
      if (answer.error_value().ends_check) return make_error(answer.error());
      log.error(kLogTarget, "failed to check for updates: " + answer.error());
      remembered = answer.error();
      continue;
    }
    if (answer->status < 200 || answer->status > 299) {
      log.error(kLogTarget, "update endpoint did not respond with a successful status code");
      continue;
    }
    if (answer->status == 204) {
      log.log(LogLevel::Debug, kLogTarget, "update endpoint returned 204 No Content");
      return std::optional<OfferedRelease>();
    }
    auto document = nlohmann::json::parse(answer->body, nullptr, false);
    if (document.is_discarded()) return make_error("error decoding response body");
    log.log(LogLevel::Debug, kLogTarget, "update response: " + document.dump());
    auto decoded = decode_release_manifest(document);
    if (!decoded) {
      log.error(kLogTarget, "failed to deserialize update response: " + decoded.error());
      remembered = decoded.error();
      continue;
    }
    log.log(LogLevel::Debug, kLogTarget, "parsed release response " + decoded->version.to_string());
    remembered.reset();
    manifest = std::move(*decoded);
    break;
  }
  if (remembered) return make_error(*remembered);
  if (!manifest) return make_error("Could not fetch a valid release JSON from the remote");
  if (!release_offered(plan.current, manifest->version, plan.allow_downgrades))
    return std::optional<OfferedRelease>();
  auto package = select_package(*manifest, plan.platform_key);
  if (!package) return make_error(package.error());
  return std::optional<OfferedRelease>(OfferedRelease{std::move(*manifest), std::move(*package)});
}

}  // namespace wendro::plugins::updater
