// One inotify instance and one thread for every file-system watch of the program: each
// watch is a client that adds the paths it wants; a path watched by several clients is
// watched once by the kernel and removed when its last client lets go.
//
//   auto hub = InotifyHub::start();
//   auto wd = (*hub)->add(&client, "/some/dir");  // events come to client.on_event
//   (*hub)->detach(&client);                      // no call reaches the client after this
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>

#include "wendro/core/result.h"
#include "wendro/plugins/fs/no_symlink_dir.h"

namespace wendro::plugins::fs {

class InotifyHub {
 public:
  using Clock = std::chrono::steady_clock;

  // Every call comes on the hub's thread, one at a time.
  class Client {
   public:
    virtual ~Client() = default;
    // An event of a watch this client added; `name` is empty for the watched path itself.
    // IN_IGNORED tells that the watch is gone.
    virtual void on_event(int wd, std::uint32_t mask, std::string_view name) = 0;
    // When the client wants `on_time` next (none: only on events).
    virtual std::optional<Clock::time_point> next_time() = 0;
    virtual void on_time(Clock::time_point now) = 0;
  };

  // The events every watch asks for.
  static const std::uint32_t kMask;

  static Result<std::shared_ptr<InotifyHub>> start();
  ~InotifyHub();
  InotifyHub(const InotifyHub&) = delete;
  InotifyHub& operator=(const InotifyHub&) = delete;

  // Watches `path` for `client` (links not followed); answers the watch descriptor, or the
  // system's error number negated.
  int add(Client* client, const std::string& path);
  // `client` no longer wants `wd`.
  void remove(Client* client, int wd);
  // Removes every watch of `client`; once it returns no call reaches the client (from the
  // hub's own thread it only removes the watches).
  void detach(Client* client);

  // How many paths the kernel watches for the hub (for tests).
  std::size_t watch_count() const;

 private:
  InotifyHub() = default;
  void run();
  Fd inotify_;
  Fd wake_;
  std::thread thread_;
  std::mutex dispatch_mutex_;  // held while clients are called
  mutable std::mutex map_mutex_;
  std::map<int, std::set<Client*>> clients_by_wd_;
  std::set<Client*> clients_;
  bool stopping_ = false;  // under map_mutex_
};

// The hub of a plug-in: started on first use and kept; a failed start is tried again on
// the next use. Callable from any thread.
class LazyInotifyHub {
 public:
  Result<std::shared_ptr<InotifyHub>> get();

 private:
  std::mutex mutex_;
  std::shared_ptr<InotifyHub> hub_;
};

}  // namespace wendro::plugins::fs
