// The update check: the endpoints asked in order, the answer decoded and compared with the
// running version.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "wendro/core/logger.h"
#include "wendro/core/result.h"
#include "wendro/host/semver.h"
#include "wendro/plugins/updater/release_manifest.h"
#include "wendro/url/url.h"

namespace wendro::plugins::updater {

struct CheckPlan {
  std::vector<url::Url> endpoints;
  app::Version current;
  std::string target;        // "linux", or the page's target
  std::string arch;          // "x86_64"
  std::string platform_key;  // "linux-x86_64", or the page's target
  bool allow_downgrades = false;
};

// What one endpoint answered: the status and, for a 2xx other than 204, the whole body.
struct EndpointAnswer {
  long status = 0;
  std::string body;
};

// Why an endpoint gave no answer. `ends_check`: the client could not be set up at all, or
// the request was cancelled (`cancelled`: the program is ending); the whole check ends with
// this text. Otherwise the next endpoint is asked.
struct FetchFailure {
  std::string text;
  bool ends_check = false;
  bool cancelled = false;
};

// One GET of a filled-in endpoint URL; `done` is called once with what it answered, on any
// thread (possibly before the call returns).
using FetchDone = std::function<void(Result<EndpointAnswer, FetchFailure>)>;
using FetchEndpoint = std::function<void(const url::Url& url, FetchDone done)>;

struct OfferedRelease {
  ReleaseManifest manifest;
  PlatformEntry package;
};

// The check's outcome. None: no update offered.
using CheckDone = std::function<void(Result<std::optional<OfferedRelease>>)>;

// Asks the endpoints in order, each after the previous one answered (204 ends with no
// update at once; the first decodable manifest ends the walk; failures are remembered and
// logged), then compares the release with the running version. `done` is called once, on
// the thread of the last answer. `log` must outlive the walk.
void run_check(CheckPlan plan, FetchEndpoint fetch, const Logger& log, CheckDone done);

// Whether the release is offered: newer by the full version order, or, with
// `allow_downgrades`, any version that differs.
bool release_offered(const app::Version& current, const app::Version& release,
                     bool allow_downgrades);

}  // namespace wendro::plugins::updater
