/*
 * Serves the page's update commands: it looks for a newer release, downloads and verifies its
 * package, and installs it. Setup has to succeed first, because it fills the shared state that the
 * later tasks read. A command reads its arguments on the calling thread, continues on the task
 * pool, and leaves waiting for servers to the transfer loop. A check stores a record in the web
 * view's resource table and answers with its id; a download takes that id and either stores the
 * verified package for a later install or installs it at once. Results reach the page through the
 * call's resolver.
 */
#include "wendro/plugins/updater/updater_plugin.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "wendro/host/app_context.h"
#include "wendro/ipc/arguments.h"
#include "wendro/plugins/updater/os_error.h"
#include "wendro/plugins/updater/request_headers.h"
#include "wendro/plugins/updater/update_check.h"
#include "wendro/plugins/updater/update_install.h"
#include "wendro/plugins/updater/update_limits.h"
#include "wendro/plugins/updater/update_record.h"
#include "wendro/plugins/updater/update_request.h"
#include "wendro/runtime/task_pool.h"

namespace wendro::plugins {

using namespace updater;
using nlohmann::json;

namespace {

#if defined(__x86_64__)
constexpr std::string_view kArch = "x86_64";
#elif defined(__aarch64__)
constexpr std::string_view kArch = "aarch64";
#elif defined(__i386__)
constexpr std::string_view kArch = "i686";
#elif defined(__arm__)
constexpr std::string_view kArch = "armv7";
#else
#error "unknown architecture"
#endif

// The value of APPIMAGE when it is set, else the running executable's path.
Result<std::string> find_program_file() {
  // An AppImage runs from a temporary mount, where /proc/self/exe names a file inside the image;
  // APPIMAGE names the image file itself.
  if (const char* appimage = std::getenv("APPIMAGE")) return std::string(appimage);
  std::string path(PATH_MAX, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
  if (n < 0) return os_error(errno);
  // readlink writes no terminating zero and returns the byte count, so the buffer is cut to it:
  // "/usr/bin/app" gives 12 and leaves a 12-character string.
  path.resize(static_cast<std::size_t>(n));
  return path;
}

// Reads each argument in turn; the first failure is the answer.
template <class T>
bool read_optional(ipc::CommandCall& call, std::string_view key, std::optional<T>& out) {
  // False means the call has already been rejected, so the caller just returns. True does not
  // promise a value: `out` may still be empty.
  auto r = ipc::optional_arg<T>(call, key);
  if (!r) {
    call.resolver.reject(r.error());
    return false;
  }
  out = std::move(*r);
  return true;
}
// Works like read_optional, except that `out` holds a value on success, which is why the commands
// dereference it without a test.
template <class T>
bool read_required(ipc::CommandCall& call, std::string_view key, std::optional<T>& out) {
  auto r = ipc::required_arg<T>(call, key);
  if (!r) {
    call.resolver.reject(r.error());
    return false;
  }
  out = std::move(*r);
  return true;
}

std::optional<std::chrono::milliseconds> as_duration(const std::optional<std::uint64_t>& ms) {
  if (!ms) return std::nullopt;
  // A limit past what a duration holds is no limit in practice.
  constexpr std::uint64_t kMax = std::uint64_t(1) << 52;
  // Clamping before the signed cast keeps the result positive: 5000 stays 5000 ms, while the
  // largest 64-bit value becomes 2^52 ms instead of the -1 a plain cast would give.
  return std::chrono::milliseconds(static_cast<std::int64_t>(std::min(*ms, kMax)));
}

}  // namespace

// The settings are loaded before the state is touched, so a configuration error leaves the state
// as it was.
Status UpdaterPlugin::setup(app::AppHandle& app, const json& settings) {
  auto loaded = load_update_settings(settings);
  if (!loaded) return make_error(loaded.error());
  state_->settings = std::make_shared<const UpdateSettings>(std::move(*loaded));
  state_->current_version = app.context().package.version.to_string();
  // A failed lookup is stored rather than returned: setup still succeeds, and a later check
  // answers with the error.
  state_->program_file = find_program_file();
  // Only the address is kept, so the logger has to outlive the tasks that use this state.
  state_->log = &app.logger();
  // The client's certificate store as the system keeps it; set once, before any request
  // and before other threads read the environment.
  ::setenv("SSL_CERT_FILE", "/etc/ssl/certs/ca-certificates.crt", 0);
  ::setenv("SSL_CERT_DIR", "/etc/ssl/certs", 0);
  return {};
}

// True means that the command is known, not that it succeeded; success or failure goes through the
// resolver, usually after this has returned.
bool UpdaterPlugin::handle(ipc::CommandCall& call, app::AppHandle& app) {
  if (call.command == "check")
    check(call, app);
  else if (call.command == "download")
    download(call, app, false);
  else if (call.command == "download_and_install")
    download(call, app, true);
  else if (call.command == "install")
    install(call, app);
  else
    return false;
  return true;
}

// The lock covers both the test and the creation, so simultaneous first calls share one loop.
// After on_exit the returned pointer is empty, and a task that tries to lock it answers with the
// cancelled text.
std::weak_ptr<net::TransferLoop> UpdaterPlugin::loop() {
  std::lock_guard lock(loop_mutex_);
  if (!loop_ && !ended_) loop_ = std::make_shared<net::TransferLoop>();
  return loop_;
}

// The local pointer is declared outside the locked block so that the loop is destroyed after the
// mutex is released; otherwise a concurrent loop() would wait for the whole shutdown.
void UpdaterPlugin::on_exit() {
  std::shared_ptr<net::TransferLoop> loop;
  {
    std::lock_guard lock(loop_mutex_);
    // Set under the same lock that takes the loop away, so a late command cannot start a new one.
    ended_ = true;
    loop = std::move(loop_);
  }
  // The loop goes here (unless a call holds it for a moment): what still runs is cancelled.
}

// Builds a plan and a fetch function and gives both to run_check, whose last callback turns an
// offer into a stored record and the page's answer. `app` is captured by reference throughout, so
// it has to outlive these tasks and callbacks.
void UpdaterPlugin::check(ipc::CommandCall& call, app::AppHandle& app) {
  std::optional<std::vector<HeaderPair>> headers;
  std::optional<std::uint64_t> timeout;
  std::optional<std::string> proxy, target;
  std::optional<bool> allow_downgrades;
  if (!read_optional(call, "headers", headers) || !read_optional(call, "timeout", timeout) ||
      !read_optional(call, "proxy", proxy) || !read_optional(call, "target", target) ||
      !read_optional(call, "allowDowngrades", allow_downgrades))
    return;

  // The preparation and every step between two answers are short work on the task pool;
  // the waits for the servers happen on the transfer loop.
  app.tasks().spawn([state = state_, &app, resolver = call.resolver, webview = call.webview_label,
                     headers = std::move(headers), timeout, proxy, target, allow_downgrades,
                     loop = loop()]() {
    const Logger& log = *state->log;
    // Captures by reference and so serves only while this task runs; the final callback copies
    // `resolver` instead.
    auto fail = [&](const std::string& text) { resolver.reject(text); };

    auto extra = RequestHeaders::from_pairs(headers.value_or(std::vector<HeaderPair>{}),
                                            RequestHeaders::Repeat::Replace);
    if (!extra) return fail(extra.error());
    // A proxy the client cannot use ends the check before any endpoint is asked. Past its
    // form a proxy is not bounded by the endpoints: it is where the connection to them goes
    // through (usually another host), and what comes back is checked by its signature.
    std::optional<std::string> client_proxy;
    if (proxy) {
      auto usable = usable_proxy_option(*proxy);
      if (!usable) return fail(usable.error());
      client_proxy = std::move(*usable);
    }
    CheckPlan plan;
    plan.endpoints = state->settings->endpoints;
    if (plan.endpoints.empty()) return fail("Updater does not have any endpoints set.");
    plan.arch = std::string(kArch);
    plan.target = target.value_or("linux");
    // A given target is the complete key, with no architecture added. Without one, an x86_64 build
    // uses target "linux" and key "linux-x86_64"; with "custom", both are "custom".
    plan.platform_key = target ? *target : plan.target + "-" + plan.arch;
    plan.allow_downgrades = allow_downgrades.value_or(false);
    auto current = app::parse_version(state->current_version);
    if (!current) return fail(current.error());
    plan.current = *current;
    // Tested before any endpoint is asked, which also lets the final callback dereference the path
    // without another test.
    if (!state->program_file) return fail(state->program_file.error());

    // The default goes into a copy. `extra` stays as the page gave it and is what the record
    // keeps, so the check's "application/json" does not follow into the download, which has its
    // own default.
    RequestHeaders request_headers = *extra;
    request_headers.add_default("accept", "application/json");
    if (proxy) log.log(LogLevel::Debug, kLogTarget, "using proxy " + *proxy);
    // Holds its own copies, apart from `app`, because run_check may need it after this task has
    // ended.
    FetchEndpoint fetch = [&app, loop, request_headers, limit = as_duration(timeout),
                           proxy = client_proxy](const url::Url& url, FetchDone done) {
      // Shared by the callbacks below, so it lives until the last of them is gone.
      auto answer = std::make_shared<EndpointAnswer>();
      UpdateResponse response;
      response.on_head = [answer](const net::ResponseHead& head) -> Result<bool> {
        answer->status = head.status;
        // The status is stored before this decision, so it is in the answer whatever the outcome.
        // 200 gives true; 204, which has no body, and 404 give false.
        return head.status >= 200 && head.status <= 299 && head.status != 204;
      };
      response.on_chunk = [answer](std::string_view piece) -> Status {
        // Tested before appending, so the stored body cannot pass the limit; reaching it exactly
        // is allowed.
        if (answer->body.size() + piece.size() > kCheckBodyLimit)
          return make_error(check_body_too_large_text());
        answer->body.append(piece);
        return {};
      };
      // The answer is looked at on the task pool; only a cancellation at the end of the
      // program is answered where it happens.
      UpdateRequestDone finished = [&app, answer, done](Result<long, FetchFailure> result) {
        if (!result && result.error_value().cancelled) return done(result.error_value());
        app.tasks().spawn([answer, done, result = std::move(result)]() mutable {
          if (!result) return done(std::move(result.error_value()));
          done(std::move(*answer));
        });
      };
      // The loop is held only while one request is started. If the plug-in has ended meanwhile,
      // the lock yields null and the fetch reports a cancellation.
      auto running = loop.lock();
      if (!running) return done(FetchFailure{std::string(net::kRequestCancelled), true, true});
      start_update_request({url.href(), request_headers, limit, proxy}, app.net_settings(),
                           *running, std::move(response), std::move(finished));
    };

    // Copied out first because the call below moves `plan`, and the order in which arguments are
    // evaluated is not fixed.
    std::string record_target = plan.target;
    run_check(
        std::move(plan), std::move(fetch), log,
        [state, &app, resolver, webview, proxy = client_proxy, extra = std::move(*extra),
         record_target = std::move(record_target)](Result<std::optional<OfferedRelease>> offered) {
          if (!offered) return resolver.reject(offered.error());
          // Finding no update is a normal answer, null, and not a rejection.
          if (!*offered) return resolver.resolve(nullptr);
          const ReleaseManifest& manifest = (*offered)->manifest;
          json date = nullptr;
          if (manifest.pub_date) {
            // A date that cannot be formatted rejects the check before a record is stored, so no
            // unused id is left behind.
            auto text = format_rfc3339(*manifest.pub_date);
            if (!text) return resolver.reject(text.error());
            date = *text;
          }
          // Gathers what a later download or install needs, so neither has to repeat the check.
          // The timeout of the check is not copied: it limits the check's own requests only.
          auto record = std::make_shared<UpdateRecord>();
          record->current_version = state->current_version;
          record->version = manifest.version.to_string();
          record->date = manifest.pub_date;
          record->download_url = (*offered)->package.url;
          record->signature = (*offered)->package.signature;
          record->raw_json = manifest.raw;
          record->target = record_target;
          record->proxy = proxy;
          record->headers = extra;
          record->program_file = *state->program_file;
          record->settings = state->settings;
          // Looked up only now because the web view may have gone while the endpoints were being
          // asked.
          auto table = app.resources(webview);
          if (!table) return resolver.reject("the web view `" + webview + "` is gone");
          const app::Rid rid = table->add(record);
          resolver.resolve(json{{"rid", rid},
                                {"currentVersion", record->current_version},
                                {"version", record->version},
                                {"date", date},
                                {"body", manifest.notes ? json(*manifest.notes) : json(nullptr)},
                                {"rawJson", manifest.raw}});
        });
  });
}

namespace {

// One download in progress: the package's bytes and what the page has been told so far.
// Filled on the transfer loop's thread; read after the transfer ended.
struct Download {
  // Moved into the verification once the transfer has ended, so it is not to be read after that.
  std::vector<std::uint8_t> bytes;
  std::optional<std::string> refused;  // the status text of an answer outside 2xx
  // Empty when no length is known; then only kPackageLimit bounds the transfer.
  std::optional<std::uint64_t> length;
  // Keeps "Started" to a single event, sent ahead of the first "Progress".
  bool started = false;
};

}  // namespace

// Both download commands come here. With `and_install` the answer is null after the install;
// without it, the answer is the id under which the verified package is stored.
void UpdaterPlugin::download(ipc::CommandCall& call, app::AppHandle& app, bool and_install) {
  std::optional<app::Rid> rid;
  std::optional<ipc::PageChannel> channel;
  std::optional<std::vector<HeaderPair>> headers;
  std::optional<std::uint64_t> timeout;
  if (!read_required(call, "rid", rid) || !read_required(call, "onEvent", channel) ||
      !read_optional(call, "headers", headers) || !read_optional(call, "timeout", timeout))
    return;

  app.tasks().spawn([state = state_, &app, resolver = call.resolver, webview = call.webview_label,
                     rid = *rid, channel = std::move(*channel), headers = std::move(headers),
                     timeout, and_install, loop = loop()]() {
    auto fail = [&](const std::string& text) { resolver.reject(text); };
    auto table = app.resources(webview);
    // A missing web view table and an unknown id give the same error.
    auto found = table ? table->get<UpdateRecord>(rid) : nullptr;
    if (!found) return fail(app::invalid_rid_text(rid));
    // A copy: the stored record never changes.
    auto record = std::make_shared<UpdateRecord>(*found);
    if (headers) {
      // Headers passed here replace the record's headers as a whole. A record with A and B and an
      // argument with C sends C plus the accept default, not all three.
      auto replaced = RequestHeaders::from_pairs(*headers, RequestHeaders::Repeat::Append);
      if (!replaced) return fail(replaced.error());
      record->headers = std::move(*replaced);
    }
    if (timeout) record->timeout = as_duration(timeout);
    RequestHeaders request_headers = record->headers;
    request_headers.add_default("accept", "application/octet-stream");

    auto download = std::make_shared<Download>();
    UpdateResponse response;
    response.on_head = [download](const net::ResponseHead& head) -> Result<bool> {
      // The refusal text is kept aside and reported once the transfer has ended, so the page sees
      // the HTTP status as the reason.
      if (head.status < 200 || head.status > 299) {
        download->refused =
            "`Download request failed with status: " + status_text(head.status) + "`";
        return false;
      }
      download->length = content_length(head);
      if (download->length) {
        // An announced size over the limit is refused before memory is reserved for it.
        if (*download->length > kPackageLimit) return make_error(package_too_large_text());
        // Room for the announced size up front.
        download->bytes.reserve(static_cast<std::size_t>(*download->length));
      }
      return true;
    };
    response.on_chunk = [download, channel](std::string_view piece) -> Status {
      // Both limits are tested before anything is stored or reported: with 100 bytes announced and
      // 90 held, a piece of 20 makes 110 and fails without a "Progress" event.
      const std::uint64_t total = download->bytes.size() + piece.size();
      if (download->length && total > *download->length)
        return make_error(package_longer_than_announced_text(*download->length));
      if (total > kPackageLimit) return make_error(package_too_large_text());
      if (!download->started) {
        download->started = true;
        (void)channel.send(json{
            {"event", "Started"},
            {"data",
             {{"contentLength", download->length ? json(*download->length) : json(nullptr)}}}});
      }
      (void)channel.send(json{{"event", "Progress"}, {"data", {{"chunkLength", piece.size()}}}});
      download->bytes.insert(download->bytes.end(), piece.begin(), piece.end());
      return {};
    };
    // Verification and install are work, not waiting: they go back to the task pool.
    UpdateRequestDone finished = [state, &app, resolver, webview, channel, and_install, record,
                                  download](Result<long, FetchFailure> done) {
      // A cancellation is answered right here, without handing another task to the pool.
      if (!done && done.error_value().cancelled) return resolver.reject(done.error());
      app.tasks().spawn([state, &app, resolver, webview, channel, and_install, record, download,
                         done = std::move(done)]() {
        // Running out of memory while handling the package becomes a rejection, so the page still
        // gets an answer.
        try {
          if (!done) return resolver.reject(done.error());
          // Comes before "Finished", so a refused download does not send that event. "Finished"
          // itself only says that the transfer ended; verification can still fail after it.
          if (download->refused) return resolver.reject(*download->refused);
          (void)channel.send(json{{"event", "Finished"}});
          // Uses the key from the settings the record was made with. Moving the bytes avoids a
          // second copy of the package.
          auto verified = verify_package(record->settings->pubkey, record->signature,
                                         std::move(download->bytes));
          if (!verified) return resolver.reject(verified.error());
          if (!and_install) {
            // The table is fetched again because the web view may have closed during the transfer.
            auto kept = app.resources(webview);
            if (!kept) return resolver.reject("the web view `" + webview + "` is gone");
            return resolver.resolve(
                kept->add(std::make_shared<DownloadedPackage>(std::move(*verified))));
          }
          // The same mutex guards the install command. It is held until this task ends, so a
          // second install waits on its pool thread.
          std::lock_guard lock(state->install_mutex);
          auto installed = install_update(*verified, record->program_file, *state->log);
          if (!installed) return resolver.reject(installed.error());
          resolver.resolve(nullptr);
        } catch (const std::bad_alloc&) {
          resolver.reject(out_of_memory_text());
        }
      });
    };
    auto running = loop.lock();
    if (!running) return fail(std::string(net::kRequestCancelled));
    start_update_request({record->download_url, request_headers, record->timeout, record->proxy},
                         app.net_settings(), *running, std::move(response), std::move(finished));
  });
}

// Installs a package that an earlier download stored. Both ids are looked up in the calling web
// view's own table.
void UpdaterPlugin::install(ipc::CommandCall& call, app::AppHandle& app) {
  std::optional<app::Rid> update_rid, bytes_rid;
  if (!read_required(call, "updateRid", update_rid) || !read_required(call, "bytesRid", bytes_rid))
    return;
  app.tasks().spawn([state = state_, &app, resolver = call.resolver, webview = call.webview_label,
                     update_rid = *update_rid, bytes_rid = *bytes_rid]() {
    auto table = app.resources(webview);
    auto record = table ? table->get<UpdateRecord>(update_rid) : nullptr;
    if (!record) return resolver.reject(app::invalid_rid_text(update_rid));
    // `table` needs no test here: a found record implies that it is not null.
    auto package = table->get<DownloadedPackage>(bytes_rid);
    if (!package) return resolver.reject(app::invalid_rid_text(bytes_rid));
    std::lock_guard lock(state->install_mutex);
    auto installed = install_update(package->package, record->program_file, *state->log);
    if (!installed) return resolver.reject(installed.error());
    // Closed only after a successful install, so a failed one leaves the id in place for another
    // attempt.
    table->close(bytes_rid);
    resolver.resolve(nullptr);
  });
}

}  // namespace wendro::plugins
