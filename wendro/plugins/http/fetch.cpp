/*
 * Carries one request through the stages Built, Sending, Body and Ended, between page commands
 * (send, read, cancel) and the callbacks of the transfer loop's thread (on_head, on_body,
 * on_done). Both sides meet under mutex_: the callbacks fill buffer_, and take_locked decides what
 * a reader can be given now. A send or read that cannot be answered yet leaves its resolver in a
 * waiter for a later callback. Answers, record closes and loop calls that follow from a step are
 * gathered in an After, which run() carries out once the lock is released.
 */
#include "wendro/plugins/http/fetch.h"

#include <charconv>

#include "wendro/core/ascii.h"

namespace wendro::plugins::http {

namespace {
const std::string kCancelled(net::kRequestCancelled);

// The body's length as the server announced it, when the bytes arrive as sent (no content
// coding for the client to undo); 0 when unknown.
std::size_t announced_size(const net::HeaderPairs& headers) {
  std::size_t size = 0;
  for (const auto& [name, value] : headers) {
    // With a content coding, Content-Length counts the coded bytes, not the decoded ones that
    // reach the buffer, so it is no use as a size.
    if (ascii_iequals(name, "content-encoding")) return 0;
    if (!ascii_iequals(name, "content-length")) continue;
    std::size_t n = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), n);
    // The whole value must be one number that fits: "12abc", " 12" and an overflowing length all
    // count as unknown.
    if (error != std::errc() || end != value.data() + value.size()) return 0;
    size = n;
  }
  return size;
}
}  // namespace

// The table is held weakly because its records own the Fetch; a strong pointer back would keep
// both alive in a cycle.
Fetch::Fetch(net::Request request, net::RedirectCheck redirect_check,
             std::weak_ptr<app::ResourceTable> table, std::uint64_t document)
    : request_(std::move(request)),
      redirect_check_(std::move(redirect_check)),
      table_(std::move(table)),
      document_(document) {}

void Fetch::set_request_rid(app::Rid rid) {
  std::lock_guard lock(mutex_);
  request_rid_ = rid;
}

void Fetch::send(ipc::Resolver resolver, const std::shared_ptr<net::TransferLoop>& loop,
                 const net::NetSettings& settings) {
  After after;
  {
    std::lock_guard lock(mutex_);
    if (stage_ != Stage::Built) {
      after.answers.emplace_back(
          std::move(resolver),
          ipc::Answer::error_text(stage_ == Stage::Ended ? kCancelled
                                                         : "the request was sent already"));
    } else {
      auto transfer =
          net::Transfer::create(std::move(request_), settings, shared_from_this(), redirect_check_);
      if (!transfer) {
        after.answers.emplace_back(std::move(resolver), ipc::Answer::error_text(transfer.error()));
        end_locked(after);
      } else {
        stage_ = Stage::Sending;
        send_waiter_ = std::move(resolver);
        loop_ = loop;
        transfer_running_ = true;
        // The loop's thread may call back at once, but the callbacks need mutex_, so they wait
        // until the stage, the waiter and this id are all stored.
        transfer_id_ = loop->start(std::move(*transfer));
      }
    }
  }
  run(after);
}

void Fetch::read(ipc::Resolver resolver, bool whole) {
  After after;
  {
    std::lock_guard lock(mutex_);
    if (stage_ == Stage::Ended) {
      after.answers.emplace_back(std::move(resolver), ipc::Answer::error_text(kCancelled));
    } else if (read_waiter_) {
      after.answers.emplace_back(std::move(resolver),
                                 ipc::Answer::error_text("a read of this body is waiting already"));
    } else {
      whole_read_ = whole;
      bool ends = false;
      if (auto answer = take_locked(after, ends)) {
        after.answers.emplace_back(std::move(resolver), std::move(*answer));
        if (ends) end_locked(after);
      } else {
        read_waiter_ = std::move(resolver);
        if (whole_read_) {
          // The reader takes everything at once: one buffer, no hold, no pieces.
          const std::size_t unread = buffer_.size() - buffer_start_;
          // The test keeps the unsigned subtraction from wrapping, as when the length is unknown
          // and so 0. With 100 MiB announced and 1 MiB unread, the 99 MiB still to come is capped
          // at 64 MiB.
          if (announced_size_ > unread)
            buffer_.reserve(buffer_.size() + std::min(announced_size_ - unread, kMaxWholeReserve));
          // A whole read takes nothing until the body is complete, so no later read would lift the
          // hold; without this resume it would wait forever.
          if (held_) {
            held_ = false;
            after.resume_transfer = true;
          }
        }
      }
    }
  }
  run(after);
}

void Fetch::cancel() {
  After after;
  {
    std::lock_guard lock(mutex_);
    if (stage_ == Stage::Ended) return;
    // end_locked answers nobody, so both waiters have to be moved out first, or their commands
    // would stay unanswered.
    if (send_waiter_) {
      after.answers.emplace_back(std::move(*send_waiter_), ipc::Answer::error_text(kCancelled));
      send_waiter_.reset();
    }
    if (read_waiter_) {
      after.answers.emplace_back(std::move(*read_waiter_), ipc::Answer::error_text(kCancelled));
      read_waiter_.reset();
    }
    end_locked(after);
  }
  run(after);
}

void Fetch::on_head(net::ResponseHead head) {
  After after;
  {
    std::lock_guard lock(mutex_);
    if (stage_ != Stage::Sending) return;
    auto table = table_.lock();
    // The body's record goes to the document that asked, and to no later one.
    auto added = table ? table->add_to_document(
                             document_, std::make_shared<FetchBodyRecord>(shared_from_this()))
                       : Result<app::Rid>(make_error("the web view is gone"));
    if (!added) {
      // Nobody is left to read the answer.
      if (send_waiter_) {
        after.answers.emplace_back(std::move(*send_waiter_), ipc::Answer::error_text(kCancelled));
        send_waiter_.reset();
      }
      end_locked(after);
    } else {
      stage_ = Stage::Body;
      body_rid_ = *added;
      // Must run before the loop below, which moves the header names and values away.
      announced_size_ = announced_size(head.headers);
      nlohmann::json headers = nlohmann::json::array();
      for (auto& [name, value] : head.headers)
        headers.push_back({std::move(name), std::move(value)});
      nlohmann::json answer = {{"status", head.status},
                               {"statusText", std::move(head.status_text)},
                               {"url", std::move(head.url)},
                               {"headers", std::move(headers)},
                               {"rid", body_rid_}};
      if (send_waiter_) {
        after.answers.emplace_back(std::move(*send_waiter_), ipc::Answer::value(std::move(answer)));
        send_waiter_.reset();
      }
    }
  }
  run(after);
}

net::BodyAction Fetch::on_body(std::string_view data) {
  After after;
  net::BodyAction action = net::BodyAction::Take;
  {
    std::lock_guard lock(mutex_);
    if (stage_ != Stage::Body) return net::BodyAction::Abort;
    // A pause keeps none of `data`, so the loop has to offer the same bytes again after the
    // resume. The test looks at what is already unread, so the buffer can pass kMaxBuffered by up
    // to one chunk.
    if (!whole_read_ && buffer_.size() - buffer_start_ >= kMaxBuffered) {
      held_ = true;
      return net::BodyAction::Pause;
    }
    // Waiting until at least half has been read means an erase never moves more bytes than it
    // drops: with 3 MiB buffered, nothing happens at 1 MiB read, but at 2 MiB the last 1 MiB moves
    // down.
    if (buffer_start_ > 0 && buffer_start_ >= buffer_.size() / 2) {
      // Drop what has been read before the buffer grows further.
      buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(buffer_start_));
      buffer_start_ = 0;
    }
    buffer_.insert(buffer_.end(), data.begin(), data.end());
    if (read_waiter_ && !whole_read_) {
      // Not looked at afterwards: the end is only recorded in on_done, so an answer given here is
      // a piece and not the last.
      bool ends = false;
      if (auto answer = take_locked(after, ends)) {
        after.answers.emplace_back(std::move(*read_waiter_), std::move(*answer));
        read_waiter_.reset();
      }
    }
  }
  run(after);
  return action;
}

void Fetch::on_done(Status result) {
  After after;
  {
    std::lock_guard lock(mutex_);
    // Cleared first, so that end_locked does not ask the loop to cancel a transfer that is already
    // over.
    transfer_running_ = false;
    if (stage_ == Stage::Sending) {
      // Ended before a head: the send fails with the client's text.
      if (send_waiter_) {
        after.answers.emplace_back(
            std::move(*send_waiter_),
            ipc::Answer::error_text(result.ok() ? "the server sent no answer" : result.error()));
        send_waiter_.reset();
      }
      end_locked(after);
    } else if (stage_ == Stage::Body) {
      // Without a waiting reader the stage stays Body, so the page can still read what is
      // buffered; the read that finds the buffer empty then gets the end or the failure.
      if (result.ok())
        body_complete_ = true;
      else
        failure_ = result.error();
      if (read_waiter_) {
        bool ends = false;
        if (auto answer = take_locked(after, ends)) {
          after.answers.emplace_back(std::move(*read_waiter_), std::move(*answer));
          read_waiter_.reset();
          if (ends) end_locked(after);
        }
      }
    }
  }
  run(after);
}

std::optional<ipc::Answer> Fetch::take_locked(After& after, bool& ends) {
  ends = false;
  if (whole_read_) {
    // A whole read fails outright and its buffered bytes are dropped, whereas a piecewise read
    // below hands out what arrived before it reports the failure.
    if (failure_) {
      ends = true;
      return ipc::Answer::error_text(*failure_);
    }
    if (!body_complete_) return std::nullopt;
    ends = true;
    return ipc::Answer::bytes(take_rest_locked());
  }
  if (buffer_start_ < buffer_.size()) {
    ipc::Bytes piece;
    if (buffer_start_ == 0 && buffer_.size() <= kMaxPiece) {
      piece.swap(buffer_);
    } else {
      // A buffer of 2.5 MiB goes out as 1, 1 and 0.5 MiB; buffer_start_ moves along and nothing is
      // erased until the last piece.
      const std::size_t n = std::min(kMaxPiece, buffer_.size() - buffer_start_);
      const auto from = buffer_.begin() + static_cast<std::ptrdiff_t>(buffer_start_);
      piece.assign(from, from + static_cast<std::ptrdiff_t>(n));
      buffer_start_ += n;
      if (buffer_start_ == buffer_.size()) {
        buffer_.clear();
        buffer_start_ = 0;
      }
    }
    // Resuming only below half avoids a pause and resume on every read. Held at 8 MiB with reads
    // of 1 MiB, the fourth read leaves 4 MiB and the hold stays; the fifth leaves 3 MiB and lifts
    // it.
    if (held_ && buffer_.size() - buffer_start_ < kMaxBuffered / 2) {
      held_ = false;
      after.resume_transfer = true;
    }
    return ipc::Answer::bytes(std::move(piece));
  }
  if (failure_) {
    ends = true;
    return ipc::Answer::error_text(*failure_);
  }
  if (body_complete_) {
    ends = true;
    return ipc::Answer::bytes({});
  }
  return std::nullopt;
}

ipc::Bytes Fetch::take_rest_locked() {
  if (buffer_start_ > 0)
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(buffer_start_));
  buffer_start_ = 0;
  ipc::Bytes rest;
  rest.swap(buffer_);
  return rest;
}

// Callers take the waiters and any last bytes before this, since it empties the buffer. An id of 0
// means that record was never made.
void Fetch::end_locked(After& after) {
  stage_ = Stage::Ended;
  after.cancel_transfer = transfer_running_;
  transfer_running_ = false;
  buffer_.clear();
  buffer_.shrink_to_fit();
  buffer_start_ = 0;
  if (request_rid_ != 0) after.close_rids.push_back(request_rid_);
  if (body_rid_ != 0) after.close_rids.push_back(body_rid_);
}

// Call without mutex_ held: closing a record leads back to cancel(), which locks it, and the mutex
// is not recursive.
void Fetch::run(After& after) {
  // Stage Ended is set before any of this, so a record's close coming back here is a no-op.
  if (after.cancel_transfer || after.resume_transfer) {
    if (auto loop = loop_.lock()) {
      if (after.cancel_transfer)
        loop->cancel(transfer_id_);
      else
        loop->resume(transfer_id_);
    }
  }
  if (!after.close_rids.empty()) {
    if (auto table = table_.lock()) {
      for (app::Rid rid : after.close_rids) table->close(rid);
    }
  }
  // Answers go last, so when the page hears the final one, both ids have left the table and the
  // request's share is free again.
  for (auto& [resolver, answer] : after.answers) resolver.answer(std::move(answer));
}

}  // namespace wendro::plugins::http
