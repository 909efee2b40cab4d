#include "wendro/plugins/fs/watcher.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>

#include "wendro/plugins/fs/directory_entries.h"
#include "wendro/plugins/fs/os_error.h"

namespace wendro::plugins::fs {

namespace {

constexpr std::uint32_t kMask = IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_DELETE |
                                IN_DELETE_SELF | IN_MOVED_FROM | IN_MOVED_TO | IN_MOVE_SELF |
                                IN_ATTRIB | IN_DONT_FOLLOW;

const char* type_of(std::uint32_t mask) {
  if (mask & IN_CREATE) return "create";
  if (mask & (IN_MODIFY | IN_CLOSE_WRITE)) return "modify";
  if (mask & (IN_DELETE | IN_DELETE_SELF)) return "remove";
  if (mask & (IN_MOVED_FROM | IN_MOVED_TO | IN_MOVE_SELF)) return "rename";
  return "other";
}

}  // namespace

struct Watcher::State {
  Fd inotify;
  Fd wake;
  bool recursive = false;
  std::optional<std::chrono::milliseconds> delay;
  ipc::PageChannel channel;
  Admits admits;
  std::map<int, std::string> watched;  // watch descriptor -> path (thread only after start)

  // 0, or the errno of a watch that could not be added.
  int add_watch(const std::string& path, bool below) {
    const int wd = ::inotify_add_watch(inotify.get(), path.c_str(), kMask);
    if (wd < 0) return errno;
    watched[wd] = path;
    if (!below) return 0;
    // Subdirectories, without following links and without names the scope refuses.
    Fd dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dir.get() < 0) return 0;
    auto entries = directory_entries(dir.get());
    if (!entries) return 0;
    for (const DirectoryEntry& e : *entries) {
      const std::string child = (path == "/" ? "" : path) + "/" + e.name;
      if (e.is_directory() && admits(child)) add_watch(child, true);
    }
    return 0;
  }
};

Watcher::Watcher(std::shared_ptr<State> state) : state_(std::move(state)) {}

Result<std::shared_ptr<Watcher>> Watcher::start(const std::vector<std::string>& paths,
                                                bool recursive,
                                                std::optional<std::chrono::milliseconds> delay,
                                                ipc::PageChannel channel, Admits admits) {
  auto state = std::make_shared<State>();
  state->inotify = Fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (state->inotify.get() < 0) return make_error(last_os_error());
  state->wake = Fd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  if (state->wake.get() < 0) return make_error(last_os_error());
  state->recursive = recursive;
  state->delay = delay;
  state->channel = std::move(channel);
  state->admits = std::move(admits);
  for (const std::string& path : paths) {
    if (const int error = state->add_watch(path, recursive))
      return make_error(os_error_text(error));
  }
  auto watcher = std::shared_ptr<Watcher>(new Watcher(state));
  watcher->thread_ = std::thread([state] {
    struct Change {
      std::string type;
      std::string path;
    };
    std::vector<Change> pending;
    std::optional<std::chrono::steady_clock::time_point> due;
    auto flush = [&] {
      for (const Change& c : pending) {
        (void)state->channel.send(nlohmann::json{{"type", c.type}, {"paths", {c.path}}});
      }
      pending.clear();
      due.reset();
    };
    alignas(inotify_event) char buffer[64 * 1024];
    while (true) {
      int timeout = -1;
      if (due) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            *due - std::chrono::steady_clock::now());
        timeout = static_cast<int>(std::max<std::int64_t>(0, left.count()));
      }
      pollfd fds[2] = {{state->inotify.get(), POLLIN, 0}, {state->wake.get(), POLLIN, 0}};
      const int ready = ::poll(fds, 2, timeout);
      if (ready < 0 && errno != EINTR) break;
      if (fds[1].revents) break;
      if (due && std::chrono::steady_clock::now() >= *due) flush();
      if (ready <= 0 || !(fds[0].revents & POLLIN)) continue;
      const ssize_t n = ::read(state->inotify.get(), buffer, sizeof buffer);
      for (ssize_t at = 0; n > 0 && at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        auto it = state->watched.find(event->wd);
        if (it == state->watched.end()) continue;
        const std::string base = it->second;
        if (event->mask & IN_IGNORED) {
          state->watched.erase(it);
          continue;
        }
        const std::string path =
            event->len > 0 ? (base == "/" ? "" : base) + "/" + event->name : base;
        if (!state->admits(path)) continue;
        if (state->recursive && (event->mask & IN_ISDIR) &&
            (event->mask & (IN_CREATE | IN_MOVED_TO))) {
          state->add_watch(path, true);
        }
        Change change{type_of(event->mask), path};
        if (!state->delay) {
          pending.push_back(std::move(change));
          flush();
          continue;
        }
        bool seen = false;
        for (const Change& c : pending)
          seen = seen || (c.type == change.type && c.path == change.path);
        if (!seen) pending.push_back(std::move(change));
        if (!due) due = std::chrono::steady_clock::now() + *state->delay;
      }
    }
    state->channel = ipc::PageChannel();  // the page's channel ends
  });
  return watcher;
}

void Watcher::close() {
  const std::uint64_t one = 1;
  if (state_) (void)!::write(state_->wake.get(), &one, sizeof one);
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

Watcher::~Watcher() {
  close();
  if (thread_.joinable()) thread_.detach();
}

}  // namespace wendro::plugins::fs
