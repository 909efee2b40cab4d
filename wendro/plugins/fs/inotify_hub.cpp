/*
 * Shares one inotify descriptor and one thread among many clients, passing them file events and
 * timer ticks. add records which clients want a watch descriptor; run sleeps in poll until an
 * event, the earliest client time or the destructor's wake-up, then calls the clients.
 * dispatch_mutex_ is held during callbacks and map_mutex_ only around the tables, so a callback
 * may call add, remove or detach. Where both are needed, dispatch_mutex_ is taken first.
 */
#include "wendro/plugins/fs/inotify_hub.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "wendro/plugins/fs/os_error.h"

namespace wendro::plugins::fs {

// One mask serves all clients because adding a watch on the same inode again replaces its mask.
// IN_DONT_FOLLOW is no event: it makes a symbolic link itself the watched object.
const std::uint32_t InotifyHub::kMask = IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_DELETE |
                                        IN_DELETE_SELF | IN_MOVED_FROM | IN_MOVED_TO |
                                        IN_MOVE_SELF | IN_ATTRIB | IN_DONT_FOLLOW;

Result<std::shared_ptr<InotifyHub>> InotifyHub::start() {
  std::shared_ptr<InotifyHub> hub(new InotifyHub());
  hub->inotify_ = Fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (hub->inotify_.get() < 0) return make_error(last_os_error());
  hub->wake_ = Fd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  if (hub->wake_.get() < 0) return make_error(last_os_error());
  // Started last, when both descriptors exist. The thread gets a raw pointer, since a shared one
  // would keep the hub alive for ever.
  hub->thread_ = std::thread([raw = hub.get()] { raw->run(); });
  return hub;
}

InotifyHub::~InotifyHub() {
  {
    std::lock_guard lock(map_mutex_);
    stopping_ = true;
  }
  // Without this write a poll with no timeout would sleep on and the join would never return.
  // stopping_ is set first, so the woken thread sees it.
  const std::uint64_t one = 1;
  (void)!::write(wake_.get(), &one, sizeof one);
  if (thread_.joinable()) {
    if (thread_.get_id() == std::this_thread::get_id())
      thread_.detach();
    else
      thread_.join();
  }
}

// Returns the watch descriptor or a negative errno, such as -ENOENT. The lock spans the system
// call, so run cannot look up an event of the new watch before its client is recorded. Two paths
// to one inode give the same descriptor, and a single remove ends both.
int InotifyHub::add(Client* client, const std::string& path) {
  std::lock_guard lock(map_mutex_);
  const int wd = ::inotify_add_watch(inotify_.get(), path.c_str(), kMask);
  if (wd < 0) return -errno;
  clients_by_wd_[wd].insert(client);
  clients_.insert(client);
  return wd;
}

// The client stays in clients_ and still gets on_time; only detach ends that.
void InotifyHub::remove(Client* client, int wd) {
  std::lock_guard lock(map_mutex_);
  auto it = clients_by_wd_.find(wd);
  if (it == clients_by_wd_.end()) return;
  it->second.erase(client);
  if (it->second.empty()) {
    ::inotify_rm_watch(inotify_.get(), wd);
    clients_by_wd_.erase(it);
  }
}

void InotifyHub::detach(Client* client) {
  std::unique_lock dispatch(dispatch_mutex_, std::defer_lock);
  // Waiting here lets a running round of callbacks finish, so the caller must hold no lock that a
  // callback needs. On the hub's own thread run already holds this mutex, and locking it again
  // would deadlock.
  if (thread_.get_id() != std::this_thread::get_id()) dispatch.lock();
  std::lock_guard lock(map_mutex_);
  for (auto it = clients_by_wd_.begin(); it != clients_by_wd_.end();) {
    it->second.erase(client);
    if (it->second.empty()) {
      ::inotify_rm_watch(inotify_.get(), it->first);
      it = clients_by_wd_.erase(it);
    } else {
      ++it;
    }
  }
  clients_.erase(client);
}

std::size_t InotifyHub::watch_count() const {
  std::lock_guard lock(map_mutex_);
  return clients_by_wd_.size();
}

void InotifyHub::run() {
  alignas(inotify_event) char buffer[64 * 1024];
  while (true) {
    int timeout = -1;
    {
      std::lock_guard dispatch(dispatch_mutex_);
      std::vector<Client*> clients;
      {
        std::lock_guard lock(map_mutex_);
        clients.assign(clients_.begin(), clients_.end());
      }
      std::optional<Clock::time_point> next;
      for (Client* c : clients) {
        auto t = c->next_time();
        if (t && (!next || *t < *next)) next = t;
      }
      if (next) {
        // The cast cuts fractions off, so one is added to avoid waking early: 2.7 ms left gives 2,
        // then 3. A time 5 ms past gives -4, clamped to 0, never the -1 that means no timeout.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(*next - Clock::now()).count();
        timeout = static_cast<int>(std::clamp<std::int64_t>(left + 1, 0, 24 * 3600 * 1000));
      }
    }
    pollfd fds[2] = {{inotify_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
    const int ready = ::poll(fds, 2, timeout);
    if (ready < 0 && errno != EINTR) break;
    {
      std::lock_guard lock(map_mutex_);
      if (stopping_) break;
    }
    std::lock_guard dispatch(dispatch_mutex_);
    if (ready > 0 && (fds[0].revents & POLLIN)) {
      const ssize_t n = ::read(inotify_.get(), buffer, sizeof buffer);
      for (ssize_t at = 0; n > 0 && at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        // Advanced before the checks below, so a skipped event cannot stall the loop. With a len
        // of 16 the step is 32 bytes.
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        if (event->wd < 0) continue;  // the queue overflowed: those events are lost
        std::vector<Client*> clients;
        {
          std::lock_guard lock(map_mutex_);
          auto it = clients_by_wd_.find(event->wd);
          if (it == clients_by_wd_.end()) continue;
          clients.assign(it->second.begin(), it->second.end());
          // The kernel has already ended this watch, so only the entry goes; the copy above still
          // lets its clients hear of it.
          if (event->mask & IN_IGNORED) clients_by_wd_.erase(it);
        }
        const std::string_view name =
            event->len > 0 ? std::string_view(event->name) : std::string_view();
        for (Client* c : clients) c->on_event(event->wd, event->mask, name);
      }
    }
    // Copied afresh, as on_event may have added or detached clients. Each one is called on every
    // round, whether its time has come or not.
    std::vector<Client*> clients;
    {
      std::lock_guard lock(map_mutex_);
      clients.assign(clients_.begin(), clients_.end());
    }
    const auto now = Clock::now();
    for (Client* c : clients) c->on_time(now);
  }
}

// The lock is held through the start, so simultaneous first calls share one hub. A failed start
// stores nothing, and the next call tries again.
Result<std::shared_ptr<InotifyHub>> LazyInotifyHub::get() {
  std::lock_guard lock(mutex_);
  if (!hub_) {
    auto started = InotifyHub::start();
    if (!started) return started;
    hub_ = std::move(started).value();
  }
  return hub_;
}

}  // namespace wendro::plugins::fs
