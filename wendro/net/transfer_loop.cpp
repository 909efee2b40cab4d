/*
 * Other threads queue starts, resumes and cancels under mutex_, and one loop thread carries them
 * out, so running_ needs no lock. Each round of run() takes the queue, applies it, lets libcurl
 * move data, passes finished transfers to end(), then sleeps in multi_poll until network activity,
 * a timeout or wake(). A transfer that libcurl accepted leaves running_ only through end(), which
 * reports to its observer.
 */
#include "wendro/net/transfer_loop.h"

#include <utility>

namespace wendro::net {

TransferLoop::TransferLoop() {
  // Without a multi handle (libcurl out of memory) the loop still answers every transfer
  // handed to it, with an error. A transfer cannot exist without libcurl, so no transfer
  // reaches a loop whose libcurl could not be loaded.
  if (auto multi = make_multi_handle()) multi_ = std::move(*multi);
  thread_ = std::thread([this] { run(); });
}

TransferLoop::~TransferLoop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake();
  thread_.join();
}

// A wakeup sent while the loop is busy makes its next multi_poll return at once, so a command
// queued just after the swap does not wait out the poll.
void TransferLoop::wake() {
  if (multi_)
    curl().multi_wakeup(multi_.get());
  else
    woken_.notify_one();
}

TransferLoop::Id TransferLoop::start(std::unique_ptr<Transfer> transfer) {
  Id id;
  {
    std::lock_guard lock(mutex_);
    // The id is drawn under the same lock as the push, so a later cancel or resume with it is
    // queued behind its Start.
    id = next_id_++;
    commands_.push_back(Start{id, std::move(transfer)});
  }
  wake();
  return id;
}

void TransferLoop::resume(Id id) {
  post(Resume{id});
}
void TransferLoop::cancel(Id id) {
  post(Cancel{id});
}

void TransferLoop::post(Command command) {
  {
    std::lock_guard lock(mutex_);
    commands_.push_back(std::move(command));
  }
  wake();
}

void TransferLoop::run() {
  for (;;) {
    std::deque<Command> commands;
    bool stopping;
    {
      std::unique_lock lock(mutex_);
      if (!multi_) woken_.wait(lock, [this] { return stopping_ || !commands_.empty(); });
      // Swapping the queue out releases mutex_ before these commands run, so an observer called
      // from apply() here can queue new ones.
      commands.swap(commands_);
      stopping = stopping_;
    }
    for (Command& command : commands) apply(command);
    if (stopping) break;
    if (!multi_) continue;

    const CurlFunctions& c = curl();
    int still_running = 0;
    c.multi_perform(multi_.get(), &still_running);
    collect_finished();
    c.multi_poll(multi_.get(), nullptr, 0, 1000, nullptr);
  }
  // Whatever is left ends now; a Start that arrived with the stop ends here too.
  {
    std::lock_guard lock(mutex_);
    for (Command& command : commands_) apply(command);
    commands_.clear();
  }
  while (!running_.empty()) end(running_.begin(), std::nullopt);
}

void TransferLoop::apply(Command& command) {
  if (auto* start = std::get_if<Start>(&command)) {
    CURL* easy = start->transfer->easy();
    if (!multi_ || curl().multi_add_handle(multi_.get(), easy) != CURLM_OK) {
      start->transfer->finish_with(
          make_error("error sending request: the transfer could not start"));
      // The transfer never entered running_, so later commands with its id find nothing and do
      // nothing.
      return;
    }
    running_.emplace(start->id, std::move(start->transfer));
  } else if (auto* resume = std::get_if<Resume>(&command)) {
    auto it = running_.find(resume->id);
    if (it == running_.end() || !it->second->paused()) return;
    // Cleared before easy_pause: if the redelivered piece pauses the transfer again inside that
    // call, clearing afterwards would erase the new pause and later resumes would be ignored.
    it->second->set_paused(false);
    // May deliver the held piece at once (the write callback runs inside this call).
    curl().easy_pause(it->second->easy(), CURLPAUSE_CONT);
  } else if (auto* cancel = std::get_if<Cancel>(&command)) {
    auto it = running_.find(cancel->id);
    if (it != running_.end()) end(it, std::nullopt);
  }
}

void TransferLoop::collect_finished() {
  int left = 0;
  const CurlFunctions& c = curl();
  while (CURLMsg* message = c.multi_info_read(multi_.get(), &left)) {
    if (message->msg != CURLMSG_DONE) continue;
    void* owner = nullptr;
    c.easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &owner);
    // Copied now because multi_remove_handle, called in end(), invalidates the message.
    const CURLcode code = message->data.result;
    for (auto it = running_.begin(); it != running_.end(); ++it) {
      if (it->second.get() == owner) {
        end(it, code);
        break;
      }
    }
  }
}

void TransferLoop::end(std::map<Id, std::unique_ptr<Transfer>>::iterator it,
                       std::optional<CURLcode> code) {
  // Ownership moves here before the map entry goes. The easy handle must leave the multi handle
  // before the Transfer is destroyed on return. An empty code means cancelled.
  std::unique_ptr<Transfer> transfer = std::move(it->second);
  running_.erase(it);
  if (multi_) curl().multi_remove_handle(multi_.get(), transfer->easy());
  if (code)
    transfer->finish(*code);
  else
    transfer->finish_with(make_error(std::string(kRequestCancelled)));
}

}  // namespace wendro::net
