/*
 * Runs one HTTP exchange on a libcurl easy handle and reports it to an observer as a head, body
 * pieces and a final status. create() stores the request and turns it into options; libcurl then
 * calls back into the object with header lines, body bytes and progress. Header lines go through
 * the parser, and the head is published once, before the first body piece, while redirects about
 * to be followed are checked instead of published. A callback that stops the transfer on purpose
 * leaves its reason in stop_text_, which result_of() prefers over libcurl's own text.
 */
#include "wendro/net/transfer.h"

#include <fstream>
#include <sstream>

#include "wendro/core/ascii.h"
#include "wendro/net/proxy.h"

namespace wendro::net {
namespace {

constexpr std::string_view kStoppedByReader = "the transfer was stopped by its reader";

// A file that cannot be opened gives nullopt; an empty one gives an empty string.
std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// `location` resolved against `base` as libcurl itself resolves it when it follows.
std::string resolve_location(const char* base, std::string_view location) {
  const CurlFunctions& c = curl();
  UrlHandle url(c.url());
  if (!url) return {};
  if (c.url_set(url.get(), CURLUPART_URL, base, 0) != CURLUE_OK) return {};
  const std::string target(location);
  // The handle already holds the base, so setting a relative URL resolves it: "../z" on a base
  // path of "/x/y" gives "/z". Failures return "", which the caller still passes to the redirect
  // check.
  if (c.url_set(url.get(), CURLUPART_URL, target.c_str(), CURLU_ALLOW_SPACE) != CURLUE_OK) {
    return {};
  }
  char* full = nullptr;
  if (c.url_get(url.get(), CURLUPART_URL, &full, 0) != CURLUE_OK) return {};
  std::string out(full);
  // The text from url_get belongs to the caller and must go back through libcurl's own free, after
  // the copy is made.
  c.free(full);
  return out;
}

}  // namespace

Result<std::unique_ptr<Transfer>> Transfer::create(Request request, const NetSettings& settings,
                                                   std::shared_ptr<TransferObserver> observer,
                                                   RedirectCheck redirect_check) {
  // The object stays at one heap address because configure() gives libcurl pointers to it and into
  // its members. The request is therefore moved in before configure() runs, and must not be
  // changed while the handle is in use.
  std::unique_ptr<Transfer> t(new Transfer());
  t->request_ = std::move(request);
  t->observer_ = std::move(observer);
  t->redirect_check_ = std::move(redirect_check);
  auto easy = make_easy_handle();
  if (!easy) return make_error("builder error: " + easy.error());
  t->easy_ = std::move(*easy);
  if (auto configured = t->configure(settings); !configured) return make_error(configured.error());
  return t;
}

Transfer::~Transfer() = default;

Status Transfer::configure(const NetSettings& settings) {
  const CurlFunctions& c = curl();
  CURL* e = easy_.get();
  bool ok = true;
  // A refused option only clears `ok`, so a run of options can be set and judged together, below
  // and at the end.
  auto set = [&](CURLoption option, auto value) {
    if (c.easy_setopt(e, option, value) != CURLE_OK) ok = false;
  };
  set(CURLOPT_ERRORBUFFER, error_.data());
  set(CURLOPT_PRIVATE, static_cast<void*>(this));
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_URL, request_.url.c_str());
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  set(CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
  // Larger pieces per write: fewer hand-overs for a body that streams to a page.
  set(CURLOPT_BUFFERSIZE, 256L * 1024);
  if (!ok) return make_error(std::string("builder error: ") + error_.data());

  // Method and body.
  const std::string& method = request_.method;
  const bool has_body = request_.body.has_value();
  // libcurl does not copy the POSTFIELDS bytes, so they must stay in request_.body until the
  // transfer ends. An empty vector may have a null data(), which libcurl would take as no data
  // given, hence the "" in its place.
  if (has_body) {
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request_.body->size()));
    set(CURLOPT_POSTFIELDS, request_.body->empty()
                                ? static_cast<const void*>("")
                                : static_cast<const void*>(request_.body->data()));
    // POSTFIELDS makes the request a POST; this replaces only the method word, so a PUT still
    // sends its body.
    if (method != "POST") set(CURLOPT_CUSTOMREQUEST, method.c_str());
  } else if (method == "GET") {
    set(CURLOPT_HTTPGET, 1L);
  } else if (method == "HEAD") {
    set(CURLOPT_NOBODY, 1L);
  } else if (method == "POST") {
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
    set(CURLOPT_POSTFIELDS, "");
  } else {
    set(CURLOPT_CUSTOMREQUEST, method.c_str());
  }

  // Headers, in the caller's order. libcurl's own defaults are switched off where the
  // caller did not ask for them: no form content type for a raw body, no "Expect".
  bool has_content_type = false;
  for (const auto& [name, value] : request_.headers) {
    if (ascii_iequals(name, "content-type")) has_content_type = true;
    // libcurl frames the body itself; a length or coding from the caller would contradict it.
    if (ascii_iequals(name, "content-length") || ascii_iequals(name, "transfer-encoding")) continue;
    // "name;" is libcurl's way of sending a header with an empty value.
    const std::string line = value.empty() ? name + ";" : name + ": " + value;
    // libcurl copies the line but not the finished list, which is why headers_ is a member and not
    // a local.
    if (!headers_.append(line)) return make_error("builder error: out of memory");
  }
  if (has_body && !has_content_type && !headers_.append("Content-Type:")) {
    return make_error("builder error: out of memory");
  }
  if (!headers_.append("Expect:")) return make_error("builder error: out of memory");
  set(CURLOPT_HTTPHEADER, headers_.get());
  if (!request_.user_agent.empty()) set(CURLOPT_USERAGENT, request_.user_agent.c_str());
  // The empty string asks for each encoding that this libcurl can decode.
  if (request_.decode_content) set(CURLOPT_ACCEPT_ENCODING, "");

  // Redirects and time limits.
  if (!request_.max_redirections) {
    set(CURLOPT_FOLLOWLOCATION, 1L);
    set(CURLOPT_MAXREDIRS, -1L);
  } else if (*request_.max_redirections > 0) {
    set(CURLOPT_FOLLOWLOCATION, 1L);
    set(CURLOPT_MAXREDIRS, *request_.max_redirections);
  } else {
    set(CURLOPT_FOLLOWLOCATION, 0L);
  }
  if (request_.connect_timeout) {
    set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request_.connect_timeout->count()));
  }
  if (request_.timeout) set(CURLOPT_TIMEOUT_MS, static_cast<long>(request_.timeout->count()));

  // Proxy: the caller's, else the environment's; "" keeps libcurl from reading the
  // environment on its own.
  std::optional<Proxy> proxy = request_.proxy;
  if (!proxy) proxy = environment_proxy(request_.url, process_environment());
  if (proxy) {
    if (c.easy_setopt(e, CURLOPT_PROXY, proxy->url.c_str()) != CURLE_OK) {
      return make_error("builder error: unusable proxy " + proxy->url);
    }
    set(CURLOPT_NOPROXY, proxy->no_proxy.c_str());
    if (proxy->basic_auth) {
      set(CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
      set(CURLOPT_PROXYUSERNAME, proxy->basic_auth->first.c_str());
      set(CURLOPT_PROXYPASSWORD, proxy->basic_auth->second.c_str());
    }
  } else {
    set(CURLOPT_PROXY, "");
  }

  // Trust: the system store, plus the application's extra certificates when it names some.
  if (!settings.extra_ca_file.empty()) {
    auto extra = read_file(settings.extra_ca_file);
    if (!extra) return make_error("builder error: cannot read " + settings.extra_ca_file);
    const curl_version_info_data* info = c.version_info(CURLVERSION_NOW);
    if (info && info->cainfo) {
      // The blob overrides libcurl's default CA file, so that file's text is put in first. The
      // newline keeps its last line apart from the first line of the extra certificates. If the
      // default file cannot be read, the blob holds the extra ones alone.
      if (auto system = read_file(info->cainfo)) ca_blob_ = *system + "\n";
    }
    ca_blob_ += *extra;
    // NOCOPY leaves libcurl reading from ca_blob_, so the string must be complete here and stay
    // unchanged while the handle is in use.
    curl_blob blob{ca_blob_.data(), ca_blob_.size(), CURL_BLOB_NOCOPY};
    set(CURLOPT_CAINFO_BLOB, &blob);
  }
  for (const std::string& entry : settings.connect_to) {
    if (!connect_to_.append(entry)) return make_error("builder error: out of memory");
  }
  if (!connect_to_.empty()) set(CURLOPT_CONNECT_TO, connect_to_.get());

  set(CURLOPT_HEADERFUNCTION, &Transfer::header_callback);
  set(CURLOPT_HEADERDATA, static_cast<void*>(this));
  set(CURLOPT_WRITEFUNCTION, &Transfer::write_callback);
  set(CURLOPT_WRITEDATA, static_cast<void*>(this));
  set(CURLOPT_XFERINFOFUNCTION, &Transfer::progress_callback);
  set(CURLOPT_XFERINFODATA, static_cast<void*>(this));
  set(CURLOPT_NOPROGRESS, 0L);
  // Installed only with a check present, because prereq_callback calls redirect_check_ without
  // testing it.
  if (redirect_check_) {
    set(CURLOPT_PREREQFUNCTION, &Transfer::prereq_callback);
    set(CURLOPT_PREREQDATA, static_cast<void*>(this));
  }
  if (!ok) {
    return make_error(std::string("builder error") +
                      (error_[0] ? std::string(": ") + error_.data() : ""));
  }
  return {};
}

std::size_t Transfer::header_callback(char* data, std::size_t size, std::size_t count, void* self) {
  auto* t = static_cast<Transfer*>(self);
  // Returning a count other than the one received makes libcurl end the transfer with an error.
  return t->on_header_line(std::string_view(data, size * count)) ? size * count : 0;
}

bool Transfer::on_header_line(std::string_view line) {
  if (head_sent_) return true;  // trailers after the body
  parser_.feed(line);
  if (!parser_.block_complete()) return true;
  const long status = parser_.status();
  if (status < 200) return true;  // an interim answer; the real one follows
  // An absent limit counts as 1 here, so it follows like any nonzero limit; only 0 publishes a
  // redirect as the answer.
  const bool follows = request_.max_redirections.value_or(1) != 0;
  // libcurl follows every 3xx answer that names a location, whatever its code (305, 306
  // and unassigned ones too), so each of them is checked before it is followed.
  if (follows && status >= 300 && status <= 399 && parser_.has_location()) {
    if (redirect_check_) {
      char* current = nullptr;
      // At this point the effective URL is the one that sent the redirect, the right base for a
      // relative location.
      curl().easy_getinfo(easy_.get(), CURLINFO_EFFECTIVE_URL, &current);
      const std::string target = resolve_location(current ? current : "", parser_.location());
      if (Status allowed = redirect_check_(target); !allowed) {
        stop_text_ = allowed.error();
        return false;
      }
      // Kept so that prereq_callback can recognise this target and need not check it a second
      // time.
      checked_target_ = target;
    }
    return true;
  }
  publish_head();
  return true;
}

void Transfer::publish_head() {
  // Headers, the first body piece and finish() can each get here; the first to arrive publishes
  // and the others do nothing.
  if (head_sent_) return;
  head_sent_ = true;
  ResponseHead head = parser_.head();
  const CurlFunctions& c = curl();
  char* url = nullptr;
  c.easy_getinfo(easy_.get(), CURLINFO_EFFECTIVE_URL, &url);
  head.url = latin1_to_utf8(url ? url : request_.url);
  // No status line was parsed, so the code comes from libcurl and the phrase from the table.
  if (head.status == 0) {
    long code = 0;
    c.easy_getinfo(easy_.get(), CURLINFO_RESPONSE_CODE, &code);
    head.status = code;
    head.status_text = std::string(reason_phrase(code));
  }
  observer_->on_head(std::move(head));
}

std::size_t Transfer::write_callback(char* data, std::size_t size, std::size_t count, void* self) {
  auto* t = static_cast<Transfer*>(self);
  const std::size_t n = size * count;
  t->publish_head();
  switch (t->observer_->on_body(std::string_view(data, n))) {
    case BodyAction::Take:
      return n;
    case BodyAction::Pause:
      // A pause is granted only outside perform(). Inside it, the request to pause falls through
      // and ends the transfer as an abort.
      if (!t->in_perform_) {
        t->paused_ = true;
        return CURL_WRITEFUNC_PAUSE;
      }
      [[fallthrough]];
    case BodyAction::Abort:
      t->stop_text_ = std::string(kStoppedByReader);
      return 0;
  }
  return 0;
}

int Transfer::progress_callback(void* self, curl_off_t dltotal, curl_off_t dlnow, curl_off_t,
                                curl_off_t) {
  auto* t = static_cast<Transfer*>(self);
  // The observer takes received bytes first and the total second, the reverse of libcurl's order;
  // the total is 0 while the size is unknown. A false answer becomes 1, which aborts the transfer.
  return t->observer_->on_progress(static_cast<std::uint64_t>(dlnow),
                                   static_cast<std::uint64_t>(dltotal))
             ? 0
             : 1;
}

int Transfer::prereq_callback(void* self, char*, char*, int, int) {
  // Before each request is sent: one that a redirect led to must go to the URL checked
  // above; a location libcurl read differently is checked on the URL it actually requests.
  auto* t = static_cast<Transfer*>(self);
  const CurlFunctions& c = curl();
  long redirects = 0;
  c.easy_getinfo(t->easy_.get(), CURLINFO_REDIRECT_COUNT, &redirects);
  // The first request was not reached by a redirect, so the check does not apply to it.
  if (redirects == 0) return CURL_PREREQFUNC_OK;
  char* url = nullptr;
  c.easy_getinfo(t->easy_.get(), CURLINFO_EFFECTIVE_URL, &url);
  const std::string requested = url ? url : "";
  if (requested == t->checked_target_) return CURL_PREREQFUNC_OK;
  if (Status allowed = t->redirect_check_(requested); !allowed) {
    t->stop_text_ = allowed.error();
    return CURL_PREREQFUNC_ABORT;
  }
  return CURL_PREREQFUNC_OK;
}

Status Transfer::result_of(CURLcode code) const {
  if (code == CURLE_OK) return {};
  // The most specific text wins. A refused redirect, for example, reaches libcurl as a failed
  // header write, but the caller gets the reason the check gave. libcurl's error buffer comes
  // next, then the general text for the code.
  if (!stop_text_.empty()) return make_error(stop_text_);
  if (error_[0] != '\0') return make_error(error_.data());
  return make_error(curl_code_text(code));
}

Status Transfer::perform() {
  in_perform_ = true;
  const CURLcode code = curl().easy_perform(easy_.get());
  in_perform_ = false;
  // Taken before finish() calls the observer, which gets its own status built from the same code.
  Status result = result_of(code);
  finish(code);
  return result;
}

void Transfer::finish(CURLcode code) {
  if (finished_) return;
  // Covers a successful transfer whose head was not published by a callback. A failed one gets no
  // head here, so on_done may come without on_head.
  if (code == CURLE_OK) publish_head();
  finish_with(result_of(code));
}

void Transfer::finish_with(Status reason) {
  if (finished_) return;
  // Set before the observer is called, so a call back into finish() or finish_with() from on_done
  // returns at once and on_done runs once.
  finished_ = true;
  observer_->on_done(std::move(reason));
}

}  // namespace wendro::net
