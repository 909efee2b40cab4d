/*
 * Sends one GET on a transfer loop and turns the way it ended into a status or a FetchFailure.
 * start_update_request builds the request and gives the transfer an Observer and a redirect check,
 * which share one counter. While the answer arrives, the Observer passes head and body to the
 * caller's callbacks and notes what they decide; when the transfer ends, report() weighs those
 * notes against the transfer's own result. The remaining functions check a proxy option and read
 * or format parts of an answer.
 */
#include "wendro/plugins/updater/update_request.h"

#include <atomic>
#include <charconv>
#include <new>

#include "wendro/net/proxy_form.h"
#include "wendro/net/transfer.h"
#include "wendro/plugins/updater/endpoint_url.h"
#include "wendro/plugins/updater/update_limits.h"

namespace wendro::plugins::updater {

namespace {

constexpr int kMaxRedirects = 10;

// Hears one transfer on the loop's thread and tells the caller how it ended.
class Observer final : public net::TransferObserver {
 public:
  Observer(std::string url, UpdateResponse response, UpdateRequestDone done,
           std::shared_ptr<int> redirects)
      : url_(std::move(url)),
        response_(std::move(response)),
        done_(std::move(done)),
        redirects_(std::move(redirects)) {}

  void on_head(net::ResponseHead head) override {
    // Stored before the callback runs, because an exchange that `on_head` stops still reports this
    // status as its success value.
    status_ = head.status;
    have_head_ = true;
    if (!response_.on_head) return;
    guarded([&]() -> Status {
      auto go_on = response_.on_head(head);
      if (!go_on) return make_error(go_on.error());
      // Only sets a flag; the transfer is broken off when the next piece of body reaches
      // on_body().
      if (!*go_on) stopped_ = true;
      return {};
    });
  }

  net::BodyAction on_body(std::string_view data) override {
    if (stopped_ || refused_) return net::BodyAction::Abort;
    if (response_.on_chunk) guarded([&] { return response_.on_chunk(data); });
    return refused_ ? net::BodyAction::Abort : net::BodyAction::Take;
  }

  void on_done(Status result) override {
    try {
      report(std::move(result));
    } catch (const std::bad_alloc&) {
      done_(FetchFailure{out_of_memory_text()});
    }
  }

 private:
  // The order of the tests matters. A refusal comes first, since a transfer without a body can end
  // well after `on_head` failed. A deliberate stop comes before the transfer's result, since
  // aborting the body may make that result an error.
  void report(Status result) {
    const std::string where = " for url (" + url_without_credentials(url_) + ")";
    if (refused_)
      return done_(FetchFailure{"request or response body error" + where + ": " + *refused_});
    if (stopped_ || result) return done_(status_);
    // Marked as ending the check, so that the walk over the endpoints does not ask the next one
    // while the program is ending.
    if (result.error() == net::kRequestCancelled)
      return done_(FetchFailure{std::string(net::kRequestCancelled), true, true});
    // Tested before have_head_, so that too many redirects get their own text whether or not a
    // head was seen.
    if (*redirects_ > kMaxRedirects) return done_(FetchFailure{"error following redirect" + where});
    if (!have_head_) return done_(FetchFailure{"error sending request" + where});
    done_(FetchFailure{"request or response body error" + where});
  }

  // Runs one of the caller's callbacks; an error or an allocation failure refuses the
  // answer (nothing may leave the loop's thread as an exception).
  template <class F>
  void guarded(F&& callback) {
    try {
      Status status = callback();
      if (!status) refused_ = status.error();
    } catch (const std::bad_alloc&) {
      refused_ = out_of_memory_text();
    }
  }

  const std::string url_;
  const UpdateResponse response_;
  const UpdateRequestDone done_;
  // Raised by the redirect check in start_update_request and only read here.
  const std::shared_ptr<int> redirects_;
  long status_ = 0;
  bool have_head_ = false;
  bool stopped_ = false;
  std::optional<std::string> refused_;
};

}  // namespace

void start_update_request(const UpdateRequest& request, const net::NetSettings& settings,
                          net::TransferLoop& loop, UpdateResponse response,
                          UpdateRequestDone done) {
  // libcurl reads a limit of zero as no limit at all; here it is a limit that has run out.
  if (request.timeout && request.timeout->count() <= 0) {
    // ends_check stays false, so a check goes on to its next endpoint.
    return done(FetchFailure{"error sending request for url (" +
                             url_without_credentials(request.url) + ")"});
  }
  net::Request r;
  r.method = "GET";
  r.url = request.url;
  r.user_agent = std::string(kUserAgent);
  RequestHeaders headers = request.headers;
  headers.add_default("accept", "*/*");
  for (const auto& [name, value] : headers.entries()) {
    if (name == "user-agent") r.user_agent.clear();  // the page's one is sent instead
    r.headers.emplace_back(name, value);
  }
  r.max_redirections = std::nullopt;  // counted below, so that the text can say so
  r.timeout = request.timeout;
  if (request.proxy) r.proxy = net::Proxy{*request.proxy, std::nullopt, {}};
  r.decode_content = false;

  auto redirects = std::make_shared<int>(0);
  // `done` is copied rather than moved, because it is still needed below if the transfer cannot be
  // created.
  auto observer = std::make_shared<Observer>(request.url, std::move(response), done, redirects);
  auto transfer = net::Transfer::create(std::move(r), settings, observer,
                                        [redirects](const std::string&) -> Status {
                                          // The tenth redirect passes (10 > 10 is false); the
                                          // eleventh makes the count 11 and is refused. The count
                                          // stays at 11, which is how report() recognises this
                                          // case.
                                          if (++*redirects > kMaxRedirects)
                                            return make_error("too many redirects");
                                          return {};
                                        });
  // A set-up failure is reported with ends_check, so a check stops here instead of trying its
  // other endpoints.
  if (!transfer) return done(FetchFailure{transfer.error(), true});
  loop.start(std::move(*transfer));
}

Result<std::string> usable_proxy_option(const std::string& proxy) {
  auto form = net::proxy_form(proxy);
  if (form) return std::move(form->url);
  const net::ProxyFormFault& fault = form.error_value();
  switch (fault.kind) {
    case net::ProxyFormFault::NotAUrl:
      return make_error(fault.text);
    case net::ProxyFormFault::Scheme:
      return make_error("builder error: unsupported proxy scheme `" + fault.scheme + "`");
    // Leaves the switch for the text below, which names the proxy as given along with the reason.
    case net::ProxyFormFault::Shape:
      break;
  }
  return make_error("builder error: unusable proxy " + proxy + ": " + fault.text);
}

std::string status_text(long status) {
  std::string_view reason = net::reason_phrase(status);
  // A code with no reason phrase still gives a full text, in the form "799 <unknown status code>".
  return std::to_string(status) + " " +
         (reason.empty() ? std::string("<unknown status code>") : std::string(reason));
}

std::optional<std::uint64_t> content_length(const net::ResponseHead& head) {
  for (const auto& [name, value] : head.headers) {
    // Header names are compared without regard to case; the length test spares lower-casing names
    // that cannot match.
    if (name.size() != 14) continue;
    std::string lower;
    // The cast to unsigned char is needed because std::tolower is undefined for negative values
    // other than EOF.
    for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower != "content-length") continue;
    std::uint64_t n = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
    // The whole value must be digits that fit 64 bits: "1024" gives 1024, but "1024, 1024" stops
    // at the comma and gives none, as do "-1", a leading space and an overflowing number. The
    // first such header decides; later ones are not looked at.
    if (ec != std::errc() || end != value.data() + value.size() || value.empty())
      return std::nullopt;
    return n;
  }
  return std::nullopt;
}

}  // namespace wendro::plugins::updater
