// A watch on files and directories (inotify), held by a page by rid. Each change is sent
// to the page's Channel as {type, paths}: type "create", "modify", "remove", "rename" or
// "other"; with a delay, the changes of each period are gathered (one message per change
// and path) and sent when the period ends. Paths the scope does not admit are not reported.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "wendro/app/resource_table.h"
#include "wendro/core/result.h"
#include "wendro/ipc/page_channel.h"
#include "wendro/plugins/fs/no_symlink_dir.h"

namespace wendro::plugins::fs {

class Watcher final : public app::Resource {
 public:
  using Admits = std::function<bool(std::string_view path)>;
  // Watches the resolved `paths` (below each directory too when `recursive`).
  static Result<std::shared_ptr<Watcher>> start(const std::vector<std::string>& paths,
                                                bool recursive,
                                                std::optional<std::chrono::milliseconds> delay,
                                                ipc::PageChannel channel, Admits admits);
  ~Watcher() override;
  const char* kind() const override { return "watcher"; }
  void close() override;

 private:
  struct State;
  explicit Watcher(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
  std::thread thread_;
};

}  // namespace wendro::plugins::fs
