#include "wendro/app/web_data_move.h"

#include <fcntl.h>
#include <glib/gstdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "wendro/core/fd.h"
#include "wendro/core/os_error.h"

namespace wendro::app {

namespace {

Status fail(std::string_view what, const std::string& path) {
  return make_error(std::string(what) + " " + path + ": " + os_error_text(errno));
}

bool exists_at(int dir, const std::string& name) {
  struct stat st {};
  return ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace

const std::vector<std::string_view>& web_store_names() {
  // Found from what WebKitGTK writes (cookies, HSTS, disk cache, storage, local storage,
  // IndexedDB, cache storage, service workers, media keys), with the SQLite side files
  // and the stores older WebKit versions made.
  static const std::vector<std::string_view> kNames = {
      "cookies.sqlite",
      "cookies.sqlite-journal",
      "cookies.sqlite-wal",
      "cookies.sqlite-shm",
      "hsts-storage.sqlite",
      "hsts-storage.sqlite-journal",
      "hsts-storage.sqlite-wal",
      "hsts-storage.sqlite-shm",
      "WebKitCache",
      "CacheStorage",
      "storage",
      "localstorage",
      "databases",
      "serviceworkers",
      "mediakeys",
      "deviceidhashsalts",
      "itp",
      "applications",
  };
  return kNames;
}

Status move_web_data(const std::string& app_data_dir, const std::string& webview_dir) {
  if (g_mkdir_with_parents(webview_dir.c_str(), 0700) != 0) {
    return fail("cannot make", webview_dir);
  }
  const Fd to(::open(webview_dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (to.get() < 0) return fail("cannot open", webview_dir);
  const std::string marker(kWebDataMovedMarker);
  if (exists_at(to.get(), marker)) return {};
  const Fd from(::open(app_data_dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (from.get() < 0) return fail("cannot open", app_data_dir);

  for (std::string_view store : web_store_names()) {
    const std::string name(store);
    if (!exists_at(from.get(), name)) continue;
    // Found in both places (WebKit made a new one after a move that failed): the earlier
    // one is kept beside it under another name, out of the pages' reach all the same.
    std::string into = name;
    if (exists_at(to.get(), into)) into = name + ".earlier";
    if (exists_at(to.get(), into)) continue;  // kept where it is
    if (::renameat(from.get(), name.c_str(), to.get(), into.c_str()) != 0) {
      return fail("cannot move", app_data_dir + "/" + name);
    }
  }
  // The moves reach the disk before the marker says they are done.
  if (::fsync(to.get()) != 0) return fail("cannot sync", webview_dir);
  if (::fsync(from.get()) != 0) return fail("cannot sync", app_data_dir);
  const int done = ::openat(to.get(), marker.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (done < 0) return fail("cannot write", webview_dir + "/" + marker);
  const bool synced = ::fsync(done) == 0;
  ::close(done);
  if (!synced || ::fsync(to.get()) != 0) return fail("cannot sync", webview_dir);
  return {};
}

}  // namespace wendro::app
