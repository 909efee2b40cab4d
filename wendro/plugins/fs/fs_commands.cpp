/*
 * Carries out the file-system commands of a page. run_fs_command brings the arguments into one
 * keyed form, however the data was sent, looks the command up in a table and passes the returned
 * Answer to the resolver. Commands that name a path have the guard turn it into a target first,
 * and then work on the resolved path through open_parent and the no-symlink openers. Open files
 * and watchers are kept in the web view's resource table under a rid, which later commands use to
 * find them again.
 */
#include "wendro/plugins/fs/fs_commands.h"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <functional>
#include <map>

#include "wendro/core/utf8.h"
#include "wendro/ipc/arguments.h"
#include "wendro/ipc/wire_text.h"
#include "wendro/plugins/fs/directory_entries.h"
#include "wendro/plugins/fs/file_handle.h"
#include "wendro/plugins/fs/file_info.h"
#include "wendro/plugins/fs/file_mode.h"
#include "wendro/plugins/fs/kernel_path.h"
#include "wendro/plugins/fs/no_symlink_dir.h"
#include "wendro/plugins/fs/os_error.h"
#include "wendro/plugins/fs/watcher.h"

namespace wendro::plugins::fs {

namespace {

using ipc::Answer;
using ipc::Bytes;
using ipc::CommandCall;
using nlohmann::json;

// Answered when there is no resource table, since a new rid would have nowhere to live.
constexpr const char* kNoWebview = "the calling web view is gone";

// Evaluates a Result into `var`, or leaves the enclosing function with its error as the answer. It
// expands to several statements and a declaration, so it needs a block of its own and cannot be
// the body of an unbraced `if`.
#define FS_TRY(var, expr) \
  auto var = (expr);      \
  if (!var) return Answer::error_text(var.error())

// What a command works with during one call. The references are borrowed from the parameters of
// run_fs_command, so nothing that outlives the call may keep them; watch copies the guard for this
// reason.
struct Context {
  const CommandCall& call;
  CommandCall args;          // the keyed arguments (from the body or the headers)
  std::optional<Bytes> raw;  // the raw body, when the call sent bytes
  const PathGuard& guard;
  const std::shared_ptr<app::ResourceTable>& table;
  LazyInotifyHub& watch_hub;
};

// The options object as a call of its own, so that the readers name its keys.
Result<CommandCall> options_of(const CommandCall& args) {
  auto value = ipc::optional_arg<json>(args, "options");
  if (!value) return make_error(value.error());
  CommandCall options;
  options.command = args.command;
  options.args = json::object();
  // Without an options object the readers see an empty one, so each key counts as absent and the
  // command falls back on its defaults.
  if (!value->has_value()) return options;
  if (!(*value)->is_object()) {
    return make_error(ipc::detail::invalid_args_text(
        "options", args.command, ipc::invalid_type_text(**value, "struct options")));
  }
  options.args = **value;
  return options;
}

// Takes the whole Result, so callers can hand over options_of(...) unchecked: a malformed options
// object comes out as the error of the first option read.
template <class T>
Result<std::optional<T>> option(const Result<CommandCall>& options, const char* key) {
  if (!options) return make_error(options.error());
  return ipc::optional_arg<T>(*options, key);
}

// Reads a path and its base directory and lets the guard resolve and test them. The path is a
// top-level argument, while the base is looked up inside `options`. `last` tells whether a link in
// the last component is followed; commands that act on the entry itself, such as remove, rename
// and lstat, keep it.
Result<Target> target_of(const Context& c, const char* path_key, const char* base_key,
                         LastLink last) {
  auto path = ipc::required_arg<std::string>(c.args, path_key);
  if (!path) return make_error(path.error());
  auto base = option<std::int64_t>(options_of(c.args), base_key);
  if (!base) return make_error(base.error());
  return c.guard.target(*path, *base, last);
}

Result<Target> target_of(const Context& c, LastLink last) {
  return target_of(c, "path", "baseDir", last);
}

// Finds the open object behind the call's rid. A web view without a table gets the same error as
// an unknown rid. The shared pointer keeps the object alive until the command is done, even if the
// rid is closed meanwhile.
template <class T>
Result<std::shared_ptr<T>> record(const Context& c, app::Rid* rid_out = nullptr) {
  auto rid = ipc::required_arg<app::Rid>(c.args, "rid");
  if (!rid) return make_error(rid.error());
  if (rid_out) *rid_out = *rid;
  auto found = c.table ? c.table->get<T>(*rid) : nullptr;
  if (!found) return make_error(app::invalid_rid_text(*rid));
  return found;
}

Result<Bytes> read_all(int fd) {
  // A regular file goes into a buffer of its size and one byte more, so that the read that
  // finds the end needs no room of its own: one allocation, no copy. A file that grows
  // meanwhile, or one that tells no size, doubles the buffer when it is full.
  std::size_t room = 64 * 1024;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
    room = static_cast<std::size_t>(st.st_size) + 1;
  Bytes out(room);
  std::size_t done = 0;
  while (true) {
    // A 10-byte file gets 11 bytes of room: the first read fills 10, and the second asks for 1 and
    // gets 0, the end. Only a file that grew, or one without a known size, comes here with a full
    // buffer. Without the doubling, read would be asked for 0 bytes and its 0 taken for the end.
    if (done == out.size()) out.resize(out.size() * 2);
    const ssize_t n = ::read(fd, out.data() + done, out.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return make_error(last_os_error());
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  out.resize(done);
  return out;
}

// One write may take only part of the data, so it goes on from `done`. After an error, the part
// already written stays in the file.
Status write_all(int fd, const std::uint8_t* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return make_error(last_os_error());
    done += static_cast<std::size_t>(n);
  }
  return {};
}

// ---- reading -------------------------------------------------------------------------

Answer read_file(Context& c) {
  // Serves read_file and read_text_file alike: both answer the plain bytes, and whether they are
  // valid text is not tested here.
  FS_TRY(target, target_of(c, LastLink::Follow));
  FS_TRY(fd, open_file_no_symlinks(target->resolved, O_RDONLY));
  FS_TRY(bytes, read_all(fd->get()));
  return Answer::bytes(std::move(bytes).value());
}

// Opens a file for reading line by line and answers its rid. The allowance is reserved before the
// open, so a web view at its limit opens nothing, and it then moves into the table together with
// the reader.
Answer read_text_file_lines(Context& c) {
  FS_TRY(target, target_of(c, LastLink::Follow));
  if (!c.table) return Answer::error_text(kNoWebview);
  FS_TRY(allowance, c.table->reserve(app::Limited::OpenFiles, 1));
  FS_TRY(fd, open_file_no_symlinks(target->resolved, O_RDONLY));
  FS_TRY(rid, c.table->add(std::make_shared<LinesReader>(std::move(fd).value()),
                           std::move(allowance).value()));
  return Answer::value(*rid);
}

// Answers the next line, or null at the end of the file. An empty line is an empty string, so the
// two stay distinct. A line that fails to decode is an error but leaves the rid open, and the page
// can go on with the next one.
Answer read_text_file_lines_next(Context& c) {
  app::Rid rid = 0;
  FS_TRY(reader, record<LinesReader>(c, &rid));
  FS_TRY(line, (*reader)->next());
  // The table is known to exist here: without one, record would have failed.
  if (!line->has_value()) {
    c.table->close(rid);  // nothing more to read
    return Answer::value(nullptr);
  }
  return Answer::value(std::move(**line));
}

// ---- writing -------------------------------------------------------------------------

// The bytes to write: the raw body, a text (write_text_file), or an array of numbers.
Result<Bytes> data_of(Context& c) {
  // Moves the body out of the context, so the data can be fetched only once per call.
  if (c.raw) return std::move(*c.raw);
  auto found = ipc::detail::find_argument(c.args, "data");
  if (!found) return make_error(found.error());
  if (*found && (*found)->is_string()) {
    const std::string& text = (*found)->get_ref<const std::string&>();
    return Bytes(text.begin(), text.end());
  }
  return ipc::required_arg<Bytes>(c.args, "data");
}

// 0666 is what a file gets when the page names no mode; the umask then takes its bits away.
struct OpenOptions {
  int flags = 0;
  mode_t mode = 0666;
};

// Turns the write options into open flags. By default the file is created if missing and emptied;
// `append` keeps the content and writes behind it. `createNew` brings O_CREAT along whatever
// `create` says, because O_EXCL needs it, and an existing file is then an error. For example,
// append true with create false gives O_WRONLY | O_APPEND, which fails on a missing file.
Result<OpenOptions> write_options(const CommandCall& args) {
  auto options = options_of(args);
  auto append = option<bool>(options, "append");
  if (!append) return make_error(append.error());
  auto create = option<bool>(options, "create");
  if (!create) return make_error(create.error());
  auto create_new = option<bool>(options, "createNew");
  if (!create_new) return make_error(create_new.error());
  auto mode = option<std::uint32_t>(options, "mode");
  if (!mode) return make_error(mode.error());
  OpenOptions out;
  out.flags = O_WRONLY | (append->value_or(false) ? O_APPEND : O_TRUNC);
  if (create->value_or(true)) out.flags |= O_CREAT;
  if (create_new->value_or(false)) out.flags |= O_CREAT | O_EXCL;
  if (*mode) out.mode = page_file_mode(**mode);
  return out;
}

Answer write_file(Context& c) {
  FS_TRY(options, write_options(c.args));
  FS_TRY(target, target_of(c, LastLink::Follow));
  // Fetched before the open, because the open may already empty the file: a bad argument must not
  // cost the old content.
  FS_TRY(data, data_of(c));
  FS_TRY(fd, open_file_no_symlinks(target->resolved, options->flags, options->mode));
  FS_TRY(written, write_all(fd->get(), data->data(), data->size()));
  return Answer::value(nullptr);
}

// ---- file handles --------------------------------------------------------------------

Answer open_file(Context& c, bool create) {
  FS_TRY(target, target_of(c, LastLink::Follow));
  // These flags stand for the create command, which reads nothing from the options but the base
  // directory.
  int flags = O_RDWR | O_CREAT | O_TRUNC;
  mode_t mode = 0666;
  if (!create) {
    auto options = options_of(c.args);
    std::array<std::optional<bool>, 6> v;
    // `v` is filled in the order of this list, and the code below picks the values by index, so
    // the two have to change together.
    const char* keys[] = {"read", "write", "append", "truncate", "create", "createNew"};
    for (std::size_t i = 0; i < v.size(); ++i) {
      FS_TRY(value, option<bool>(options, keys[i]));
      v[i] = *value;
    }
    FS_TRY(mode_option, option<std::uint32_t>(options, "mode"));
    // Append implies writing, and reading is the default only when nothing asks for writing. No
    // options give O_RDONLY, write alone gives O_WRONLY, and read with append gives O_RDWR |
    // O_APPEND.
    const bool append = v[2].value_or(false);
    const bool write = v[1].value_or(false) || append;
    const bool read = v[0].value_or(!write);
    // Reached when `read` is explicitly false and neither write nor append is set.
    if (!read && !write) return Answer::error_text(os_error_text(EINVAL));
    flags = read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY;
    if (append) flags |= O_APPEND;
    if (v[3].value_or(false)) flags |= O_TRUNC;
    if (v[4].value_or(false)) flags |= O_CREAT;
    if (v[5].value_or(false)) flags |= O_CREAT | O_EXCL;
    // Creating or emptying a file takes write access. POSIX leaves O_TRUNC with O_RDONLY
    // undefined, so the combination is refused before the open.
    if ((flags & (O_CREAT | O_TRUNC)) && !write) return Answer::error_text(os_error_text(EINVAL));
    if (*mode_option) mode = page_file_mode(**mode_option);
  }
  if (!c.table) return Answer::error_text(kNoWebview);
  // Reserved before the open, since the open can create or empty the file; a web view at its limit
  // must not get that far.
  FS_TRY(allowance, c.table->reserve(app::Limited::OpenFiles, 1));
  FS_TRY(fd, open_file_no_symlinks(target->resolved, flags, mode));
  FS_TRY(rid, c.table->add(std::make_shared<FileHandle>(std::move(fd).value()),
                           std::move(allowance).value()));
  return Answer::value(*rid);
}

Answer read_handle(Context& c) {
  FS_TRY(handle, record<FileHandle>(c));
  FS_TRY(len, ipc::required_arg<std::uint32_t>(c.args, "len"));
  FS_TRY(bytes, (*handle)->read(*len));
  return Answer::bytes(std::move(bytes).value());
}

Answer write_handle(Context& c) {
  FS_TRY(handle, record<FileHandle>(c));
  FS_TRY(data, data_of(c));
  FS_TRY(written, (*handle)->write(*data));
  return Answer::value(*written);
}

Answer seek_handle(Context& c) {
  FS_TRY(handle, record<FileHandle>(c));
  FS_TRY(offset, ipc::required_arg<std::int64_t>(c.args, "offset"));
  FS_TRY(whence, ipc::required_arg<std::uint8_t>(c.args, "whence"));
  // FileHandle::seek would take a larger number for the end of the file.
  if (*whence > 2) {
    return Answer::error_text(ipc::detail::invalid_args_text(
        "whence", c.args.command,
        ipc::invalid_value_text(json(*whence), "0 (start), 1 (current) or 2 (end)")));
  }
  FS_TRY(position, (*handle)->seek(*offset, *whence));
  return Answer::value(*position);
}

Answer fstat_handle(Context& c) {
  FS_TRY(handle, record<FileHandle>(c));
  FS_TRY(info, (*handle)->stat());
  return Answer::value(std::move(info).value());
}

Answer ftruncate_handle(Context& c) {
  // Without `len` the file is cut to 0 bytes. A length beyond the end extends it, and the added
  // part reads as zeros.
  FS_TRY(handle, record<FileHandle>(c));
  FS_TRY(len, ipc::optional_arg<std::uint64_t>(c.args, "len"));
  FS_TRY(done, (*handle)->truncate(len->value_or(0)));
  return Answer::value(nullptr);
}

// ---- metadata ------------------------------------------------------------------------

Answer stat_path(Context& c, LastLink last) {
  // stat and lstat differ only in `last`. file_info_at does not follow a link when it is given a
  // name, so for stat the link must already be resolved in the target.
  FS_TRY(target, target_of(c, last));
  FS_TRY(at, open_parent(target->resolved));
  FS_TRY(info, file_info_at(at->parent.get(), at->name));
  return Answer::value(std::move(info).value());
}

// Tells "not there" apart from "cannot tell". A missing entry, a missing parent or a parent that
// is no directory answers false; other failures, such as a lack of permission, are errors, so that
// the page does not take them for absence.
Answer exists(Context& c) {
  FS_TRY(target, target_of(c, LastLink::Follow));
  auto at = open_parent(target->resolved);
  struct stat st {};
  if (at && ::fstatat(at->parent.get(), at->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    return Answer::value(true);
  }
  // With the parent open, errno is still the one fstatat left, so no other call may come between.
  // Without it there is only an error text, which is compared below; ENOENT then stands for both
  // texts that mean absence.
  const int error = at ? errno : ENOENT;
  if (!at && at.error() != os_error_text(ENOENT) && at.error() != os_error_text(ENOTDIR)) {
    return Answer::error_text(at.error());
  }
  if (error == ENOENT || error == ENOTDIR) return Answer::value(false);
  return Answer::error_text(os_error_text(error));
}

// Total size of what lies below the directory `fd` (links not followed).
Result<std::uint64_t> directory_size(int fd) {
  // Works as far as it can: an entry that cannot be examined or opened adds nothing, and only a
  // failure to list the top directory reaches the caller as an error. Each level of the recursion
  // keeps its directory open while it works below it. A link counts with its own size.
  auto entries = directory_entries(fd);
  if (!entries) return make_error(entries.error());
  std::uint64_t total = 0;
  for (const DirectoryEntry& e : *entries) {
    if (!e.known) continue;
    if (e.is_directory()) {
      Fd child = open_subdirectory(fd, e.name);
      if (child.get() < 0) continue;
      auto below = directory_size(child.get());
      if (below) total += *below;
    } else {
      total += static_cast<std::uint64_t>(e.st.st_size);
    }
  }
  return total;
}

Answer size(Context& c) {
  FS_TRY(target, target_of(c, LastLink::Follow));
  // Without O_NONBLOCK, opening a FIFO for reading would wait until someone opens it for writing.
  FS_TRY(fd, open_no_symlinks(target->resolved, O_RDONLY | O_NONBLOCK));
  struct stat st {};
  if (::fstat(fd->get(), &st) != 0) return Answer::error_text(last_os_error());
  if (!S_ISDIR(st.st_mode)) return Answer::value(static_cast<std::uint64_t>(st.st_size));
  FS_TRY(total, directory_size(fd->get()));
  return Answer::value(*total);
}

// Borrows FileHandle for its length check and its retry after an interruption. The open has no
// O_CREAT, so a missing file is an error and not a new empty one.
Answer truncate_path(Context& c) {
  FS_TRY(len, ipc::optional_arg<std::uint64_t>(c.args, "len"));
  FS_TRY(target, target_of(c, LastLink::Follow));
  FS_TRY(fd, open_file_no_symlinks(target->resolved, O_WRONLY));
  FileHandle handle(std::move(fd).value());
  FS_TRY(done, handle.truncate(len->value_or(0)));
  return Answer::value(nullptr);
}

// ---- directories ---------------------------------------------------------------------

Answer mkdir(Context& c) {
  auto options = options_of(c.args);
  FS_TRY(recursive, option<bool>(options, "recursive"));
  FS_TRY(mode_option, option<std::uint32_t>(options, "mode"));
  // In a recursive call the same mode goes to each directory made on the way, not only to the
  // last.
  const mode_t mode = mode_option->has_value() ? page_directory_mode(**mode_option) : 0777;
  FS_TRY(target, target_of(c, LastLink::Keep));
  std::vector<std::string> to_make{target->resolved};
  if (recursive->value_or(false)) {
    // The missing directories above it, each tested as well, outermost first.
    to_make.clear();
    std::string path = target->resolved;
    struct stat st {};
    // Climbs until something exists. If only /a is there, /a/b/c collects /a/b/c and then /a/b in
    // front of it, so parents are made first. An error other than ENOENT ends the climb and is
    // left for the creation below to report.
    while (path != "/" && ::lstat(path.c_str(), &st) != 0 && errno == ENOENT) {
      to_make.insert(to_make.begin(), path);
      path = split_last(path).first;
    }
    for (const std::string& dir : to_make) {
      if (!c.guard.admits(dir)) return Answer::error_text(forbidden_path_text(dir));
    }
    // Nothing is missing. An existing directory is success, as with mkdir -p; anything else at the
    // path goes on to mkdirat, whose EEXIST becomes the answer.
    if (to_make.empty()) {
      if (::lstat(target->resolved.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        return Answer::value(nullptr);
      }
      to_make.push_back(target->resolved);
    }
  }
  for (const std::string& dir : to_make) {
    FS_TRY(at, open_parent(dir));
    // In recursive mode, a parent that someone else made since the climb is accepted. The target
    // itself gets no such exception.
    if (::mkdirat(at->parent.get(), at->name.c_str(), mode) != 0 &&
        !(errno == EEXIST && recursive->value_or(false) && dir != target->resolved)) {
      return Answer::error_text(last_os_error());
    }
  }
  return Answer::value(nullptr);
}

Answer read_dir(Context& c) {
  FS_TRY(target, target_of(c, LastLink::Follow));
  FS_TRY(fd, open_no_symlinks(target->resolved, O_RDONLY | O_DIRECTORY));
  auto listed = directory_entries(fd->get());
  if (!listed) return Answer::error_text(listed.error());
  json entries = json::array();
  for (const DirectoryEntry& e : *listed) {
    // JSON text has to be UTF-8, and nlohmann's dump throws on other bytes by default, so bytes
    // that do not fit are replaced in the answered name. An entry that could not be examined has
    // all three flags false.
    entries.push_back({{"name", utf8_lossy(e.name)},
                       {"isDirectory", e.is_directory()},
                       {"isFile", e.known && S_ISREG(e.st.st_mode)},
                       {"isSymlink", e.known && S_ISLNK(e.st.st_mode)}});
  }
  return Answer::value(std::move(entries));
}

// Every entry below the directory `fd` at `path`, deepest first; a name the scope
// refuses fails the whole walk before anything is removed.
Status collect_removal(int fd, const std::string& path, const PathGuard& guard, int depth) {
  // Bounds the recursion, and with it the number of directories held open, one for each level.
  if (depth > 256) return make_error(os_error_text(ELOOP));
  auto entries = directory_entries(fd);
  if (!entries) return make_error(entries.error());
  // The walk only tests names and hands no list on: remove_below does its own listing afterwards.
  for (const DirectoryEntry& e : *entries) {
    const std::string child = path + "/" + e.name;
    if (!guard.admits(child)) return make_error(forbidden_path_text(utf8_lossy(child)));
    if (!e.is_directory()) continue;
    Fd sub = open_subdirectory(fd, e.name);
    if (sub.get() < 0) return make_error(last_os_error());
    if (Status below = collect_removal(sub.get(), child, guard, depth + 1); !below) return below;
  }
  return {};
}

// Removes everything below the directory `fd`, deepest first.
Status remove_below(int fd) {
  auto entries = directory_entries(fd);
  if (!entries) return make_error(entries.error());
  for (const DirectoryEntry& e : *entries) {
    // Left in place. If the entry is still there, removing its directory fails later, because that
    // is not empty.
    if (!e.known) continue;
    if (e.is_directory()) {
      Fd sub = open_subdirectory(fd, e.name);
      if (sub.get() < 0) return make_error(last_os_error());
      if (Status below = remove_below(sub.get()); !below) return below;
    }
    // A subdirectory has been emptied by now, as AT_REMOVEDIR requires. ENOENT means that the
    // entry is already gone, which is the result wanted.
    if (::unlinkat(fd, e.name.c_str(), e.is_directory() ? AT_REMOVEDIR : 0) != 0 &&
        errno != ENOENT) {
      return make_error(last_os_error());
    }
  }
  return {};
}

// Removes the entry itself: a link goes, and what it points to stays. A directory without
// `recursive` goes straight to unlinkat, which fails unless it is empty. With `recursive` the
// order matters: the whole tree is tested first, then emptied, and the directory itself goes last.
Answer remove(Context& c) {
  FS_TRY(recursive, option<bool>(options_of(c.args), "recursive"));
  FS_TRY(target, target_of(c, LastLink::Keep));
  FS_TRY(at, open_parent(target->resolved));
  struct stat st {};
  if (::fstatat(at->parent.get(), at->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return Answer::error_text(last_os_error());
  }
  if (S_ISDIR(st.st_mode) && recursive->value_or(false)) {
    FS_TRY(dir, open_no_symlinks(target->resolved, O_RDONLY | O_DIRECTORY));
    FS_TRY(checked, collect_removal(dir->get(), target->resolved, c.guard, 0));
    FS_TRY(emptied, remove_below(dir->get()));
  }
  if (::unlinkat(at->parent.get(), at->name.c_str(), S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0) != 0) {
    return Answer::error_text(last_os_error());
  }
  return Answer::value(nullptr);
}

Answer rename(Context& c) {
  FS_TRY(from, target_of(c, "oldPath", "oldPathBaseDir", LastLink::Keep));
  FS_TRY(to, target_of(c, "newPath", "newPathBaseDir", LastLink::Keep));
  // A directory moves with everything in it: never one that holds a place pages do not
  // reach (the application data directory with the web view's stores and the logs).
  for (const Target* t : {&*from, &*to}) {
    if (c.guard.holds_denied(t->resolved)) return Answer::error_text(forbidden_path_text(t->shown));
  }
  FS_TRY(from_at, open_parent(from->resolved));
  FS_TRY(to_at, open_parent(to->resolved));
  // renameat replaces an existing file at the new path in one step. It cannot cross file systems:
  // that fails with EXDEV, and no copy is tried instead.
  if (::renameat(from_at->parent.get(), from_at->name.c_str(), to_at->parent.get(),
                 to_at->name.c_str()) != 0) {
    return Answer::error_text(last_os_error());
  }
  return Answer::value(nullptr);
}

Answer copy_file(Context& c) {
  FS_TRY(from, target_of(c, "fromPath", "fromPathBaseDir", LastLink::Follow));
  FS_TRY(to, target_of(c, "toPath", "toPathBaseDir", LastLink::Follow));
  FS_TRY(in, open_file_no_symlinks(from->resolved, O_RDONLY));
  struct stat st {};
  if (::fstat(in->get(), &st) != 0) return Answer::error_text(last_os_error());
  if (!S_ISREG(st.st_mode)) return Answer::error_text("the source path is not a file");
  // The copy keeps the source's read and write bits; like every file a page writes, it
  // cannot be run. Emptied only once it is known not to be the source itself (a copy onto
  // itself would otherwise lose the file).
  const mode_t mode = page_file_mode(st.st_mode);
  FS_TRY(out, open_file_no_symlinks(to->resolved, O_WRONLY | O_CREAT, mode));
  struct stat out_st {};
  if (::fstat(out->get(), &out_st) != 0) return Answer::error_text(last_os_error());
  // Device and inode number together identify a file, so a second hard link to the source is
  // caught too, which a comparison of paths would miss.
  if (out_st.st_dev == st.st_dev && out_st.st_ino == st.st_ino) {
    return Answer::error_text("the source and the destination are the same file");
  }
  if (::ftruncate(out->get(), 0) != 0) return Answer::error_text(last_os_error());
  while (true) {
    // With null offsets the call reads and writes at the descriptors' own positions and advances
    // them, so each round continues where the last one stopped. The size is only a ceiling of 1
    // GiB for one round; 0 means the end of the source.
    const ssize_t n = ::copy_file_range(in->get(), nullptr, out->get(), nullptr, 1 << 30, 0);
    if (n == 0) break;
    if (n > 0) continue;
    if (errno == EINTR) continue;
    // These errors say that the kernel cannot copy between these two files, for instance because
    // they lie on different file systems. The rest then goes through memory. Both positions have
    // already moved past what was copied, so nothing is copied twice.
    if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) {
      return Answer::error_text(last_os_error());
    }
    FS_TRY(rest, read_all(in->get()));
    FS_TRY(written, write_all(out->get(), rest->data(), rest->size()));
    break;
  }
  // The mode given to open counts only for a new file and is cut by the umask. Setting it here
  // gives an existing destination the source's bits as well.
  if (::fchmod(out->get(), mode) != 0) return Answer::error_text(last_os_error());
  return Answer::value(nullptr);
}

// ---- watching ------------------------------------------------------------------------

Answer watch(Context& c) {
  FS_TRY(paths, ipc::required_arg<std::vector<std::string>>(c.args, "paths"));
  auto options = options_of(c.args);
  FS_TRY(base, option<std::int64_t>(options, "baseDir"));
  FS_TRY(recursive, option<bool>(options, "recursive"));
  FS_TRY(delay, option<std::uint64_t>(options, "delayMs"));
  FS_TRY(channel, ipc::required_arg<ipc::PageChannel>(c.args, "onEvent"));
  if (paths->empty()) return Answer::error_text("no path to watch");
  std::vector<std::string> resolved;
  // Each path is resolved against the same base directory. One refused path fails the whole call,
  // before anything is reserved or watched.
  for (const std::string& path : *paths) {
    FS_TRY(target, c.guard.target(path, *base, LastLink::Follow));
    resolved.push_back(target->resolved);
  }
  std::optional<std::chrono::milliseconds> period;
  // A delay of 0 is treated like none. Others are capped at 24 hours, which also keeps a huge
  // unsigned number from overflowing the signed millisecond count.
  if (*delay && **delay > 0) {
    period = std::chrono::milliseconds(std::min<std::uint64_t>(**delay, 24ull * 3600 * 1000));
  }
  // The watcher lives on after this call, while the guard in the context is only borrowed, so the
  // filter owns a copy. Holding it by shared pointer lets copies of the filter share that one
  // guard.
  auto admits = [scope_guard = std::make_shared<PathGuard>(c.guard)](std::string_view p) {
    return scope_guard->admits(p);
  };
  if (!c.table) return Answer::error_text(kNoWebview);
  // Two limits apply: one watch is reserved for this call, and the watcher gets a keyed allowance
  // to account for the directories it watches.
  FS_TRY(allowance, c.table->reserve(app::Limited::Watches, 1));
  FS_TRY(hub, c.watch_hub.get());
  Watcher::Options watch_options{recursive->value_or(false), period, std::move(channel).value(),
                                 std::move(admits),
                                 c.table->keyed(app::Limited::WatchedDirectories)};
  FS_TRY(watcher, Watcher::start(std::move(hub).value(), resolved, std::move(watch_options)));
  FS_TRY(rid, c.table->add(std::move(watcher).value(), std::move(allowance).value()));
  return Answer::value(*rid);
}

Answer unwatch(Context& c) {
  FS_TRY(rid, ipc::required_arg<app::Rid>(c.args, "rid"));
  auto watcher = c.table ? c.table->take<Watcher>(*rid) : nullptr;
  if (!watcher) return Answer::error_text(app::invalid_rid_text(*rid));
  // Closed explicitly, so that the watching ends now and not when the pointer is released.
  watcher->close();
  return Answer::value(nullptr);
}

using Command = std::function<Answer(Context&)>;

// Built on first use, which C++ makes thread-safe for a local static. is_fs_command and
// run_fs_command share it, so what is announced and what can run stay the same. The keys are views
// of string literals and therefore remain valid.
const std::map<std::string_view, Command>& commands() {
  static const std::map<std::string_view, Command> table = {
      {"read_file", read_file},
      {"read_text_file", read_file},
      {"read_text_file_lines", read_text_file_lines},
      {"read_text_file_lines_next", read_text_file_lines_next},
      {"write_file", write_file},
      {"write_text_file", write_file},
      {"exists", exists},
      {"mkdir", mkdir},
      {"read_dir", read_dir},
      {"remove", remove},
      {"rename", rename},
      {"copy_file", copy_file},
      {"stat", [](Context& c) { return stat_path(c, LastLink::Follow); }},
      {"lstat", [](Context& c) { return stat_path(c, LastLink::Keep); }},
      {"size", size},
      {"truncate", truncate_path},
      {"create", [](Context& c) { return open_file(c, true); }},
      {"open", [](Context& c) { return open_file(c, false); }},
      {"read", read_handle},
      {"write", write_handle},
      {"seek", seek_handle},
      {"fstat", fstat_handle},
      {"ftruncate", ftruncate_handle},
      {"watch", watch},
      {"unwatch", unwatch},
  };
  return table;
}

// The keyed arguments of a call that sent its data as the raw body.
Result<json> header_arguments(const CommandCall& call) {
  // A header that is absent leaves its key out, so the command reports a missing argument just as
  // it does for a keyed call. Path and options arrive percent-encoded and are decoded first.
  json args = json::object();
  if (auto it = call.headers.find("path"); it != call.headers.end()) {
    args["path"] = ipc::percent_decode_lossy(it->second);
  }
  if (auto it = call.headers.find("options"); it != call.headers.end()) {
    // The last argument turns parse exceptions off: bad text yields a discarded value, which is
    // tested next.
    json options = json::parse(ipc::percent_decode_lossy(it->second), nullptr, false);
    if (options.is_discarded()) {
      return make_error("invalid args `options` for command `" + call.command +
                        "`: the options header is not JSON");
    }
    args["options"] = std::move(options);
  }
  if (auto it = call.headers.find("rid"); it != call.headers.end()) {
    auto rid = ipc::parse_decimal_u32(it->second);
    if (!rid) {
      return make_error("invalid args `rid` for command `" + call.command +
                        "`: the rid header is not a number");
    }
    args["rid"] = *rid;
  }
  return args;
}

}  // namespace

// Reads a whole file for callers other than the page commands, with the same guard but a size
// limit. The limit is tested twice: on the reported size, so that a large file is not read into
// memory first, and on the bytes read, since the file may have grown or hold more than it reports.
// Exactly `max_bytes` bytes are still accepted.
Result<std::vector<std::uint8_t>> read_guarded_file(const PathGuard& guard, const std::string& path,
                                                    std::size_t max_bytes) {
  auto target = guard.target(path, std::nullopt, LastLink::Follow);
  if (!target) return make_error(target.error());
  // Not blocking on a FIFO: only regular files are read.
  auto fd = open_no_symlinks(target->resolved, O_RDONLY | O_NONBLOCK);
  if (!fd) return make_error(fd.error());
  struct stat st {};
  if (::fstat(fd->get(), &st) != 0) return make_error(last_os_error());
  if (!S_ISREG(st.st_mode)) return make_error("not a regular file: " + target->shown);
  const auto too_large = [&] {
    return make_error("the file " + target->shown + " holds more than " +
                      std::to_string(max_bytes) + " bytes");
  };
  if (static_cast<std::uint64_t>(st.st_size) > max_bytes) return too_large();
  auto bytes = read_all(fd->get());
  if (!bytes) return make_error(bytes.error());
  if (bytes->size() > max_bytes) return too_large();
  return std::move(bytes).value();
}

bool is_fs_command(std::string_view command) {
  return commands().count(command) != 0;
}

// Settles the call on every path through it, with one reject or one answer. The write commands may
// send their data as raw bytes or as an array of numbers, and their other arguments then come from
// the headers. Other calls use their arguments as they were sent.
void run_fs_command(CommandCall& call, const PathGuard& guard,
                    const std::shared_ptr<app::ResourceTable>& table, LazyInotifyHub& watch_hub) {
  Context c{call, CommandCall{}, std::nullopt, guard, table, watch_hub};
  c.args.command = call.command;
  const bool takes_raw =
      call.command == "write_file" || call.command == "write_text_file" || call.command == "write";
  if (const auto* bytes = std::get_if<Bytes>(&call.args); bytes && takes_raw) {
    auto args = header_arguments(call);
    if (!args) return call.resolver.reject(args.error());
    c.args.args = std::move(args).value();
    // Leaves call.args without its bytes, so from here on the data has to be taken from c.raw.
    c.raw = std::move(*std::get_if<Bytes>(&call.args));
  } else if (const auto* array = std::get_if<json>(&call.args);
             array && array->is_array() && takes_raw) {
    // The script-message road carries a byte body as an array of numbers.
    auto bytes =
        ipc::required_arg<Bytes>(CommandCall{call.command, json{{"data", *array}}}, "data");
    if (!bytes) return call.resolver.reject(bytes.error());
    auto args = header_arguments(call);
    if (!args) return call.resolver.reject(args.error());
    c.args.args = std::move(args).value();
    c.raw = std::move(bytes).value();
  } else {
    c.args.args = call.args;
  }
  c.args.headers = call.headers;
  c.args.page = call.page;
  auto it = commands().find(call.command);
  // Callers can ask is_fs_command first; an unknown name is still rejected here, so the page is
  // not left waiting.
  if (it == commands().end()) return call.resolver.reject("Command " + call.command + " not found");
  call.resolver.answer(it->second(c));
}

}  // namespace wendro::plugins::fs
