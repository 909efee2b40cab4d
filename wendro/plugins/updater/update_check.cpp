/*
 * Asks a list of update endpoints one at a time until one settles the check, then decides whether
 * the release it describes is offered. run_check hands the plan to a shared Walk, whose ask()
 * starts a fetch; the answer comes back through answered() into look_at(), which either ends the
 * check or calls ask() again. finish() turns the remembered failure or the decoded manifest into
 * the outcome.
 */
#include "wendro/plugins/updater/update_check.h"

#include <memory>
#include <new>

#include "wendro/plugins/updater/endpoint_url.h"
#include "wendro/plugins/updater/update_install.h"
#include "wendro/plugins/updater/update_limits.h"

namespace wendro::plugins::updater {

// With 1.2.0 running, 1.3.0 is offered in both modes, 1.1.9 only with `allow_downgrades`, and
// 1.2.0 itself in neither.
bool release_offered(const app::Version& current, const app::Version& release,
                     bool allow_downgrades) {
  if (allow_downgrades) return app::versions_differ(current, release);
  return app::compare_versions(release, current) > 0;
}

namespace {

// One check in progress: the endpoint to ask next and the failure to report if none answers.
class Walk : public std::enable_shared_from_this<Walk> {
 public:
  Walk(CheckPlan plan, FetchEndpoint fetch, const Logger& log, CheckDone done)
      : plan_(std::move(plan)),
        fetch_(std::move(fetch)),
        log_(log),
        done_(std::move(done)),
        version_(encode_version(plan_.current.to_string())) {}

  // Asks the next endpoint, or ends the walk after the last.
  void ask() {
    if (next_ == plan_.endpoints.size()) return finish(std::nullopt);
    auto url = fill_endpoint(plan_.endpoints[next_++], version_, plan_.target, plan_.arch);
    // A URL that cannot be filled in ends the check; later endpoints are not tried.
    if (!url) return done_(make_error(url.error()));
    log_.log(LogLevel::Debug, kLogTarget,
             "checking for updates " + url_without_credentials(url->href()));
    // The captured pointer keeps the walk alive until the answer comes. The callback may run
    // before fetch_ returns, and ask() then nests inside itself.
    fetch_(*url, [self = shared_from_this()](Result<EndpointAnswer, FetchFailure> answer) {
      self->answered(std::move(answer));
    });
  }

 private:
  void answered(Result<EndpointAnswer, FetchFailure> answer) {
    try {
      look_at(std::move(answer));
    } catch (const std::bad_alloc&) {
      done_(make_error(out_of_memory_text()));
    }
  }

  void look_at(Result<EndpointAnswer, FetchFailure> answer) {
    if (!answer) {
      if (answer.error_value().ends_check) return done_(make_error(answer.error()));
      log_.error(kLogTarget, "failed to check for updates: " + answer.error());
      remembered_ = answer.error();
      return ask();
    }
    // A bad status is logged but not remembered: if every endpoint answers 404, finish() reports
    // its general text, but a failure remembered from an earlier endpoint still wins.
    if (answer->status < 200 || answer->status > 299) {
      log_.error(kLogTarget, "update endpoint did not respond with a successful status code");
      return ask();
    }
    if (answer->status == 204) {
      log_.log(LogLevel::Debug, kLogTarget, "update endpoint returned 204 No Content");
      return done_(std::optional<OfferedRelease>());
    }
    // A body that is not JSON ends the check, while JSON that is not a manifest moves on to the
    // next endpoint.
    auto document = read_json_document(answer->body);
    if (!document) return done_(make_error("error decoding response body"));
    log_.log(LogLevel::Debug, kLogTarget, "update response: " + document->value.dump());
    auto decoded = decode_release_manifest(*document);
    if (!decoded) {
      log_.error(kLogTarget, "failed to deserialize update response: " + decoded.error());
      remembered_ = decoded.error();
      return ask();
    }
    log_.log(LogLevel::Debug, kLogTarget,
             "parsed release response " + decoded->version.to_string());
    // finish() tests remembered_ first, so an earlier endpoint's failure would otherwise hide this
    // manifest.
    remembered_.reset();
    finish(std::move(*decoded));
  }

  void finish(std::optional<ReleaseManifest> manifest) {
    if (remembered_) return done_(make_error(*remembered_));
    if (!manifest) return done_(make_error("Could not fetch a valid release JSON from the remote"));
    if (!release_offered(plan_.current, manifest->version, plan_.allow_downgrades))
      return done_(std::optional<OfferedRelease>());
    // Looked up only for an offered release, so a missing platform entry is no error when the
    // version is not offered.
    auto package = select_package(*manifest, plan_.platform_key);
    if (!package) return done_(make_error(package.error()));
    done_(std::optional<OfferedRelease>(OfferedRelease{std::move(*manifest), std::move(*package)}));
  }

  const CheckPlan plan_;
  const FetchEndpoint fetch_;
  const Logger& log_;
  const CheckDone done_;
  // Built from plan_, so it must stay declared after it: members are initialised in declaration
  // order.
  const std::string version_;
  std::size_t next_ = 0;
  std::optional<std::string> remembered_;  // the failure that ends the walk, if it ends badly
};

}  // namespace

void run_check(CheckPlan plan, FetchEndpoint fetch, const Logger& log, CheckDone done) {
  if (plan.endpoints.empty()) return done(make_error("Updater does not have any endpoints set."));
  std::make_shared<Walk>(std::move(plan), std::move(fetch), log, std::move(done))->ask();
}

}  // namespace wendro::plugins::updater
