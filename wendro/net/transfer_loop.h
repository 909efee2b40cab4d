// Runs many transfers at once on one thread of its own (a libcurl multi handle), so that a
// body its reader has not asked for yet holds only its buffer, never a worker thread.
//
//   TransferLoop loop;
//   auto id = loop.start(std::move(transfer));  // the observer hears everything on the loop
//                                               // thread
//   loop.resume(id);  // after its observer answered Pause and can take more
//   loop.cancel(id);  // on_done("Request cancelled") unless it ended already
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <variant>

#include "wendro/net/curl_handles.h"
#include "wendro/net/transfer.h"

namespace wendro::net {

// What the observer of a cancelled transfer is told.
inline constexpr std::string_view kRequestCancelled = "Request cancelled";

class TransferLoop {
 public:
  using Id = std::uint64_t;

  TransferLoop();
  // Cancels what still runs (each observer hears on_done) and joins the thread.
  ~TransferLoop();
  TransferLoop(const TransferLoop&) = delete;
  TransferLoop& operator=(const TransferLoop&) = delete;

  // Hands `transfer` to the loop; callable from any thread.
  Id start(std::unique_ptr<Transfer> transfer);
  // Lets a paused transfer go on (nothing when it is not paused or has ended).
  void resume(Id id);
  // Ends the transfer; its observer hears on_done with "Request cancelled" unless the
  // transfer ended before the loop got to it.
  void cancel(Id id);

 private:
  struct Start {
    Id id;
    std::unique_ptr<Transfer> transfer;
  };
  struct Resume {
    Id id;
  };
  struct Cancel {
    Id id;
  };
  using Command = std::variant<Start, Resume, Cancel>;

  void post(Command command);
  void wake();
  void run();
  void apply(Command& command);
  void collect_finished();
  void end(std::map<Id, std::unique_ptr<Transfer>>::iterator it, std::optional<CURLcode> code);

  MultiHandle multi_;  // null when libcurl made none
  std::mutex mutex_;
  std::condition_variable woken_;  // the loop's wake-up when there is no multi handle
  std::deque<Command> commands_;
  bool stopping_ = false;
  Id next_id_ = 1;
  // Loop thread only.
  std::map<Id, std::unique_ptr<Transfer>> running_;
  std::thread thread_;
};

}  // namespace wendro::net
