// One HTTP exchange over a libcurl easy handle, reported to an observer as it goes:
// the final response's head, the body piece by piece, the end.
//
// Two ways to run it: `perform()` on the calling thread (blocks until the end; for a
// task that reads a whole answer), or a `TransferLoop` that runs many at once on its
// own thread and can hold a body back until its reader catches up.
#pragma once

#include <curl/curl.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "wendro/core/result.h"
#include "wendro/net/curl_handles.h"
#include "wendro/net/net_settings.h"
#include "wendro/net/request.h"
#include "wendro/net/response_head.h"

namespace wendro::net {

enum class BodyAction {
  Take,   // the piece is taken
  Pause,  // not taken: hold the transfer; the same piece comes again after a resume
          // (only under a TransferLoop; `perform()` treats it as Abort)
  Abort,  // end the transfer with the error "the transfer was stopped by its reader"
};

// Called on the thread that runs the transfer. on_head comes at most once, before any
// body piece; on_done comes exactly once, last.
class TransferObserver {
 public:
  virtual ~TransferObserver() = default;
  virtual void on_head(ResponseHead head) = 0;
  virtual BodyAction on_body(std::string_view data) = 0;
  // Body bytes received so far and the expected total (0: not known). False aborts with
  // libcurl's "Callback aborted" text.
  virtual bool on_progress(std::uint64_t /*received*/, std::uint64_t /*total*/) { return true; }
  // Ok, or the failure: libcurl's own text (its detailed message when it gave one).
  virtual void on_done(Status result) = 0;
};

// Asked before a redirect is followed (any 3xx answer with a location), with the absolute
// target URL; an error refuses the redirect and ends the transfer with that error's text.
// Asked once more before a followed request is sent when libcurl requests another URL
// than the one checked.
using RedirectCheck = std::function<Status(const std::string& target)>;

class Transfer {
 public:
  // Sets up the handle for `request`. Fails with "builder error: ..." when libcurl refuses
  // a setting (an unusable proxy URL, out of memory) or the extra certificates cannot be read.
  static Result<std::unique_ptr<Transfer>> create(Request request, const NetSettings& settings,
                                                  std::shared_ptr<TransferObserver> observer,
                                                  RedirectCheck redirect_check = {});
  ~Transfer();
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  // Runs the exchange to its end on this thread; the observer's on_done has been called
  // with the same result when this returns.
  Status perform();

  CURL* easy() const { return easy_.get(); }
  // The end of a transfer run elsewhere (a TransferLoop): reports `code` to the observer.
  void finish(CURLcode code);
  // Ends the transfer without running it further (cancelled): reports `reason`.
  void finish_with(Status reason);
  bool finished() const { return finished_; }
  bool paused() const { return paused_; }
  void set_paused(bool paused) { paused_ = paused; }

 private:
  Transfer() = default;
  static std::size_t header_callback(char* data, std::size_t size, std::size_t count, void* self);
  static std::size_t write_callback(char* data, std::size_t size, std::size_t count, void* self);
  static int progress_callback(void* self, curl_off_t dltotal, curl_off_t dlnow, curl_off_t,
                               curl_off_t);
  static int prereq_callback(void* self, char* primary_ip, char* local_ip, int primary_port,
                             int local_port);
  Status configure(const NetSettings& settings);
  bool on_header_line(std::string_view line);
  void publish_head();
  Status result_of(CURLcode code) const;

  Request request_;
  std::shared_ptr<TransferObserver> observer_;
  RedirectCheck redirect_check_;
  EasyHandle easy_;
  HeaderList headers_;
  HeaderList connect_to_;
  std::string ca_blob_;
  std::array<char, CURL_ERROR_SIZE> error_{};
  HeadParser parser_;
  std::string stop_text_;       // why a callback stopped the transfer
  std::string checked_target_;  // the redirect target last admitted
  bool in_perform_ = false;
  bool head_sent_ = false;
  bool paused_ = false;
  bool finished_ = false;
};

}  // namespace wendro::net
