// One page request from "fetch" to the end of its body, and the two records by which the
// page holds it: the request (from "fetch") and its body (from "fetch_send").
//
// The body is read piece by piece: each "fetch_read_body" answers what has arrived (as raw
// bytes, at least one byte, at most kMaxPiece), waiting when nothing has; an empty answer
// is the end. Past kMaxBuffered unread bytes the transfer is held until the page reads.
// A whole read ("fetch_read_body" with `whole: true`) waits for the end of the body and
// answers the rest of it at once, in one buffer that the transfer fills without a hold; that
// answer is the end. When the body has been read to its end, fails, or is cancelled, both
// records leave the table. The request's record holds the fetch's one share of the web
// view's kMaxHttpRequests (resource_limits.h) from "fetch" until then.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "wendro/host/command_call.h"
#include "wendro/host/resource_table.h"
#include "wendro/net/net_settings.h"
#include "wendro/net/transfer.h"
#include "wendro/net/transfer_loop.h"

namespace wendro::plugins::http {

inline constexpr std::size_t kMaxBuffered = 8 * 1024 * 1024;
// The most one read answers: smaller pieces let the page take one while the next arrives.
inline constexpr std::size_t kMaxPiece = 1024 * 1024;
// A whole read reserves room for the announced length up to this much; a longer body grows
// its buffer as it arrives (a server's Content-Length is no promise).
inline constexpr std::size_t kMaxWholeReserve = 64 * 1024 * 1024;

class Fetch final : public net::TransferObserver, public std::enable_shared_from_this<Fetch> {
 public:
  // `document`: the table's document that asked (ResourceTable::document()); once it has gone
  // the body is kept for nobody, and the transfer stops.
  Fetch(net::Request request, net::RedirectCheck redirect_check,
        std::weak_ptr<app::ResourceTable> table, std::uint64_t document);

  // Records the request's id in the table (it leaves the table when the fetch ends).
  void set_request_rid(app::Rid rid);

  // "fetch_send": starts the transfer and answers {status, statusText, url, headers, rid}
  // once the final response's head is in (rid: the body's record), or the failure.
  void send(ipc::Resolver resolver, const std::shared_ptr<net::TransferLoop>& loop,
            const net::NetSettings& settings);
  // "fetch_read_body": the next piece of the body (bytes; empty at the end), or with `whole`
  // the rest of the body once it has all arrived (the last answer).
  void read(ipc::Resolver resolver, bool whole = false);
  // "fetch_cancel", "fetch_cancel_body", or a record closed: stops at whatever stage.
  void cancel();

  // TransferObserver (the loop's thread).
  void on_head(net::ResponseHead head) override;
  net::BodyAction on_body(std::string_view data) override;
  void on_done(Status result) override;

 private:
  enum class Stage { Built, Sending, Body, Ended };
  // Answers to give and records to drop once the lock is released.
  struct After {
    std::vector<std::pair<ipc::Resolver, ipc::Answer>> answers;
    std::vector<app::Rid> close_rids;
    bool cancel_transfer = false;
    bool resume_transfer = false;
  };
  void run(After& after);
  // The next answer for the reader (a whole one when `whole_read_`), when one can be given
  // now; `ends` when it is the last.
  std::optional<ipc::Answer> take_locked(After& after, bool& ends);
  // The unread rest of the buffer, without copying when nothing has been read from it.
  ipc::Bytes take_rest_locked();
  // Ends the fetch: no more answers, the records leave the table.
  void end_locked(After& after);

  mutable std::mutex mutex_;
  Stage stage_ = Stage::Built;
  net::Request request_;
  net::RedirectCheck redirect_check_;
  std::weak_ptr<app::ResourceTable> table_;
  const std::uint64_t document_;
  app::Rid request_rid_ = 0;
  app::Rid body_rid_ = 0;
  std::weak_ptr<net::TransferLoop> loop_;
  net::TransferLoop::Id transfer_id_ = 0;
  bool transfer_running_ = false;
  std::optional<ipc::Resolver> send_waiter_;
  std::optional<ipc::Resolver> read_waiter_;
  bool whole_read_ = false;         // the reader waits for the whole rest of the body
  std::size_t announced_size_ = 0;  // Content-Length of an unencoded body, or 0
  ipc::Bytes buffer_;               // arrived; from buffer_start_ on not read yet
  std::size_t buffer_start_ = 0;
  bool held_ = false;  // the transfer is paused until the page reads
  bool body_complete_ = false;
  std::optional<std::string> failure_;
};

// The request's record ("fetch"): closing it cancels the request.
class FetchRecord final : public app::Resource {
 public:
  explicit FetchRecord(std::shared_ptr<Fetch> fetch) : fetch(std::move(fetch)) {}
  const char* kind() const override { return "fetch request"; }
  void close() override { fetch->cancel(); }
  std::shared_ptr<Fetch> fetch;
};

// The body's record ("fetch_send"): closing it cancels the request.
class FetchBodyRecord final : public app::Resource {
 public:
  explicit FetchBodyRecord(std::shared_ptr<Fetch> fetch) : fetch(std::move(fetch)) {}
  const char* kind() const override { return "fetch body"; }
  void close() override { fetch->cancel(); }
  std::shared_ptr<Fetch> fetch;
};

}  // namespace wendro::plugins::http
