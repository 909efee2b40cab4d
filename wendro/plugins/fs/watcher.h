// A watch on files and directories, held by a page by rid. Each change is sent to the
// page's Channel as {type, paths}: type "create", "modify", "remove", "rename" or "other";
// with a delay, the changes of each period are gathered (one message per change and path)
// and sent when the period ends. Paths the scope does not admit are not reported. Every
// watch shares the inotify instance and thread of one InotifyHub; the directories a watch
// covers count against its web view's limit, held in `directories` by watch descriptor, so
// a directory under several watches of the web view counts once.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "wendro/core/result.h"
#include "wendro/host/resource_table.h"
#include "wendro/ipc/page_channel.h"
#include "wendro/plugins/fs/inotify_hub.h"

namespace wendro::plugins::fs {

class Watcher final : public app::Resource {
 public:
  using Admits = std::function<bool(std::string_view path)>;
  struct Options {
    bool recursive = false;
    std::optional<std::chrono::milliseconds> delay;
    ipc::PageChannel channel;
    Admits admits;
    // Holds every directory watched (a new subdirectory past the limit is not watched; at
    // the start, a path past it fails the watch).
    app::KeyedAllowance directories;
  };
  // Watches the resolved `paths` (below each directory too when `recursive`).
  static Result<std::shared_ptr<Watcher>> start(std::shared_ptr<InotifyHub> hub,
                                                const std::vector<std::string>& paths,
                                                Options options);
  ~Watcher() override;
  const char* kind() const override { return "watcher"; }
  void close() override;

 private:
  struct State;
  explicit Watcher(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

}  // namespace wendro::plugins::fs
