#include "wendro/plugins/updater/update_request.h"

#include <atomic>
#include <charconv>

#include "wendro/net/transfer.h"
#include "wendro/plugins/updater/endpoint_url.h"

namespace wendro::plugins::updater {

namespace {

constexpr int kMaxRedirects = 10;

class Observer final : public net::TransferObserver {
 public:
  explicit Observer(const UpdateResponse& response) : response_(response) {}

  void on_head(net::ResponseHead head) override {
    status_ = head.status;
    have_head_ = true;
    if (response_.on_head && !response_.on_head(head)) stopped_ = true;
  }
  net::BodyAction on_body(std::string_view data) override {
    if (stopped_) return net::BodyAction::Abort;
    if (response_.on_chunk) response_.on_chunk(data);
    return net::BodyAction::Take;
  }
  void on_done(Status) override {}

  long status() const { return status_; }
  bool have_head() const { return have_head_; }
  bool stopped() const { return stopped_; }

 private:
  const UpdateResponse& response_;
  long status_ = 0;
  bool have_head_ = false;
  bool stopped_ = false;
};

}  // namespace

Result<long, FetchFailure> run_update_request(const UpdateRequest& request,
                                              const net::NetSettings& settings,
                                              const UpdateResponse& response) {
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

  auto observer = std::make_shared<Observer>(response);
  auto redirects = std::make_shared<int>(0);
  auto transfer = net::Transfer::create(std::move(r), settings, observer,
                                        [redirects](const std::string&) -> Status {
                                          if (++*redirects > kMaxRedirects)
                                            return make_error("too many redirects");
                                          return {};
                                        });
  if (!transfer) return FetchFailure{transfer.error(), true};
  auto done = (*transfer)->perform();
  if (observer->stopped()) return observer->status();
  if (!done) {
    const std::string url = " for url (" + url_without_credentials(request.url) + ")";
    if (*redirects > kMaxRedirects) return FetchFailure{"error following redirect" + url};
    if (!observer->have_head()) return FetchFailure{"error sending request" + url};
    return FetchFailure{"request or response body error" + url};
  }
  return observer->status();
}

std::string status_text(long status) {
  std::string_view reason = net::reason_phrase(status);
  return std::to_string(status) + " " +
         (reason.empty() ? std::string("<unknown status code>") : std::string(reason));
}

std::optional<std::uint64_t> content_length(const net::ResponseHead& head) {
  for (const auto& [name, value] : head.headers) {
    if (name.size() != 14) continue;
    std::string lower;
    for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower != "content-length") continue;
    std::uint64_t n = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
    if (ec != std::errc() || end != value.data() + value.size() || value.empty())
      return std::nullopt;
    return n;
  }
  return std::nullopt;
}

}  // namespace wendro::plugins::updater
