// The file-system commands on real files, each inside its scope.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "wendro/host/command_call.h"
#include "wendro/host/resource_table.h"
#include "wendro/plugins/fs/inotify_hub.h"
#include "wendro/plugins/fs/path_guard.h"

namespace wendro::plugins::fs {

// Whether `command` is one of the commands below.
bool is_fs_command(std::string_view command);

// Runs `call.command` (one of is_fs_command) and answers `call.resolver`. `table` is the
// calling web view's resource table (null when it is gone); watches share `watch_hub`.
// Blocks on the file system (never on a FIFO or device):
// run it off the main thread.
//
// Arguments as the page API sends them (see api_fs.js); write_file, write_text_file and
// write also take their data as the raw body, with `path` (percent-encoded), `options`
// (percent-encoded JSON) and `rid` in the headers of the same names.
void run_fs_command(ipc::CommandCall& call, const PathGuard& guard,
                    const std::shared_ptr<app::ResourceTable>& table, LazyInotifyHub& watch_hub);

// The bytes of the regular file at `path` (joined to the working directory when relative),
// as "read_file" reads it: refused with "forbidden path: {}" unless `guard` admits it,
// failing with the operating system's text, or when the file holds more than `max_bytes`.
Result<std::vector<std::uint8_t>> read_guarded_file(const PathGuard& guard, const std::string& path,
                                                    std::size_t max_bytes);

}  // namespace wendro::plugins::fs
