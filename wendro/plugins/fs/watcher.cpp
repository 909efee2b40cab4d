/*
 * Turns inotify events from the shared hub into change messages on a page's channel. Starting a
 * watcher registers its paths with the hub; after that the hub's thread drives the state, mapping
 * each descriptor back to its path and either sending the change at once or gathering changes
 * until the delay has passed. One mutex guards the state, because starting and closing may run on
 * other threads than the hub's. Stopping detaches from the hub first and only then clears the
 * state.
 */
#include "wendro/plugins/fs/watcher.h"

#include <fcntl.h>
#include <sys/inotify.h>

#include <map>
#include <mutex>

#include "wendro/plugins/fs/directory_entries.h"
#include "wendro/plugins/fs/os_error.h"

namespace wendro::plugins::fs {

namespace {

// The first match wins, so a mask with several bits gets one type, with creation ahead of
// modification, removal and renaming.
const char* type_of(std::uint32_t mask) {
  if (mask & IN_CREATE) return "create";
  if (mask & (IN_MODIFY | IN_CLOSE_WRITE)) return "modify";
  if (mask & (IN_DELETE | IN_DELETE_SELF)) return "remove";
  if (mask & (IN_MOVED_FROM | IN_MOVED_TO | IN_MOVE_SELF)) return "rename";
  return "other";
}

}  // namespace

struct Watcher::State final : InotifyHub::Client {
  struct Change {
    std::string type;
    std::string path;
  };

  std::shared_ptr<InotifyHub> hub;
  Options options;
  std::mutex mutex;                    // the members below, the options' channel and allowance
  std::map<int, std::string> watched;  // watch descriptor -> path
  std::vector<Change> pending;         // gathered in the current period
  std::optional<InotifyHub::Clock::time_point> due;
  bool closed = false;

  // Watches `path` (and, with `below`, the directories under it). A subdirectory that
  // cannot be watched is passed over, unless the web view's limit is reached: that ends
  // the walk with the limit's error. Called with `mutex` held.
  Status add_watch(const std::string& path, bool below) {
    const int wd = hub->add(this, path);
    if (wd < 0) return make_error(os_error_text(-wd));
    // inotify answers the same descriptor for a directory it already watches, so overlapping paths
    // take only one place in the allowance.
    if (!watched.count(wd)) {
      // When the allowance is used up, the watch just made is taken back, so that each descriptor
      // in `watched` has its place held.
      if (Status counted = options.directories.hold(static_cast<std::uint64_t>(wd)); !counted) {
        hub->remove(this, wd);
        return counted;
      }
      watched[wd] = path;
    }
    if (!below) return {};
    // Subdirectories, without following links and without names the scope refuses.
    Fd dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    // A plain file ends here with success: it is watched itself and has nothing below it.
    if (dir.get() < 0) return {};
    auto entries = directory_entries(dir.get());
    if (!entries) return {};
    static const std::string limit = app::limit_text(app::Limited::WatchedDirectories);
    for (const DirectoryEntry& e : *entries) {
      const std::string child = (path == "/" ? "" : path) + "/" + e.name;
      if (!e.is_directory() || !options.admits(child)) continue;
      if (Status added = add_watch(child, true); !added && added.error() == limit) return added;
    }
    return {};
  }

  // Clearing `due` lets the next change open a new period. Called with `mutex` held.
  void flush() {
    for (const Change& c : pending) {
      (void)options.channel.send(nlohmann::json{{"type", c.type}, {"paths", {c.path}}});
    }
    pending.clear();
    due.reset();
  }

  void on_event(int wd, std::uint32_t mask, std::string_view name) override {
    std::lock_guard lock(mutex);
    if (closed) return;
    auto it = watched.find(wd);
    if (it == watched.end()) return;
    const std::string base = it->second;
    // The kernel has already dropped this watch, so only the map entry and its place in the
    // allowance are given back.
    if (mask & IN_IGNORED) {
      watched.erase(it);
      options.directories.let_go(static_cast<std::uint64_t>(wd));
      return;
    }
    const std::string path =
        name.empty() ? base : (base == "/" ? "" : base) + "/" + std::string(name);
    if (!options.admits(path)) return;
    // The walk goes below the new directory too, because one that was moved in may already have
    // subdirectories.
    if (options.recursive && (mask & IN_ISDIR) && (mask & (IN_CREATE | IN_MOVED_TO))) {
      (void)add_watch(path, true);  // past the limit a new subdirectory goes unwatched
    }
    Change change{type_of(mask), path};
    if (!options.delay) {
      pending.push_back(std::move(change));
      flush();
      return;
    }
    bool seen = false;
    for (const Change& c : pending) seen = seen || (c.type == change.type && c.path == change.path);
    if (!seen) pending.push_back(std::move(change));
    // Set by the first change of a period and not moved by later ones, so a steady stream cannot
    // postpone delivery: with a delay of 100 ms, changes at 0, 60 and 90 ms all go out at about
    // 100 ms.
    if (!due) due = InotifyHub::Clock::now() + *options.delay;
  }

  std::optional<InotifyHub::Clock::time_point> next_time() override {
    std::lock_guard lock(mutex);
    return due;
  }

  void on_time(InotifyHub::Clock::time_point now) override {
    std::lock_guard lock(mutex);
    if (!closed && due && now >= *due) flush();
  }

  void stop() {
    // Must come before the lock: a callback running on the hub's thread may be waiting for
    // `mutex`, and detaching while holding it could block both threads.
    hub->detach(this);
    std::lock_guard lock(mutex);
    closed = true;
    watched.clear();
    pending.clear();
    options.channel = ipc::PageChannel();  // the page's channel ends
    options.directories.reset();
  }
};

Watcher::Watcher(std::shared_ptr<State> state) : state_(std::move(state)) {}

Result<std::shared_ptr<Watcher>> Watcher::start(std::shared_ptr<InotifyHub> hub,
                                                const std::vector<std::string>& paths,
                                                Options options) {
  auto state = std::make_shared<State>();
  state->hub = std::move(hub);
  state->options = std::move(options);
  Status added;
  {
    // Events may arrive as soon as the first path is added; they wait on this lock until all paths
    // are in. The block ends before stop(), which takes the same non-recursive mutex.
    std::lock_guard lock(state->mutex);
    for (const std::string& path : paths) {
      added = state->add_watch(path, state->options.recursive);
      if (!added) break;
    }
  }
  if (!added) {
    state->stop();
    return make_error(added.error());
  }
  return std::shared_ptr<Watcher>(new Watcher(std::move(state)));
}

void Watcher::close() {
  if (state_) state_->stop();
}

// The hub holds only a plain pointer to the state, so it must be detached before the state is
// freed. After an explicit close this runs stop() a second time, on state that is already cleared.
Watcher::~Watcher() {
  close();
}

}  // namespace wendro::plugins::fs
