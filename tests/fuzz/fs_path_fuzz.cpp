// The file-system scope check: a page's path (joined to the application data directory or
// taken as it is) is resolved and tested against "$APPDATA" and "$APPDATA/**" in a small
// tree with links that lead out. Whatever is admitted must lie inside the data directory,
// with no hidden component and no symbolic link on the way.
// Input: one byte of choices (bit 0: base directory, bit 1: keep a last link), the path.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/fuzz/fuzz_input.h"
#include "wendro/modules/path/path_text.h"
#include "wendro/plugins/fs/path_guard.h"

namespace {

using wendro::plugins::fs::FsScopeEntry;
using wendro::plugins::fs::LastLink;
using wendro::plugins::fs::PathGuard;
using wendro::plugins::fs::PathScope;

struct Tree {
  std::string root;
  std::string app;
  Tree() {
    std::string pattern = (std::filesystem::temp_directory_path() / "fs_path_fuzz_XXXXXX").string();
    root = ::mkdtemp(pattern.data());
    app = root + "/data/app";
    namespace fs = std::filesystem;
    fs::create_directories(app + "/sub/.git");
    fs::create_directories(root + "/outside");
    std::ofstream(app + "/file.txt") << "x";
    std::ofstream(root + "/outside/secret") << "x";
    fs::create_symlink("../../outside/secret", app + "/link-out");
    fs::create_symlink("../../outside", app + "/dir-out");
    fs::create_symlink("file.txt", app + "/link-in");
    fs::create_symlink("sub", app + "/sub-link");
    fs::create_symlink("loop", app + "/loop");
  }
  ~Tree() {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }
};

bool inside(const std::string& path, const std::string& dir) {
  return path == dir || (path.starts_with(dir) && path[dir.size()] == '/');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Tree tree;
  kestrow::fuzz::FuzzInput in(data, size);
  const std::uint8_t choice = in.byte();
  const std::string path(in.rest());

  wendro::acl::ScopeEntries<FsScopeEntry> entries;
  entries.allow = {{tree.app, ""}, {tree.app, "**"}};
  auto scope = PathScope::build(entries, {});
  FUZZ_CHECK(scope.ok());
  const PathGuard guard(
      std::move(scope).value(),
      [&](std::int64_t) -> wendro::Result<std::string> { return tree.app; }, tree.root);
  const LastLink last = (choice & 2) ? LastLink::Keep : LastLink::Follow;
  auto target =
      guard.target(path, (choice & 1) ? std::optional<std::int64_t>(14) : std::nullopt, last);
  if (!target) return 0;

  const std::string& resolved = target->resolved;
  FUZZ_CHECK(resolved == wendro::app::normalize_path(resolved));
  FUZZ_CHECK(inside(resolved, tree.app));
  FUZZ_CHECK(resolved.find("/.", tree.app.size()) == std::string::npos);
  // No link on the way: every existing leading part is its own canonical form.
  std::string prefix;
  for (std::string_view part : wendro::app::path_components(resolved)) {
    prefix += "/";
    prefix += part;
    struct stat st {};
    if (::lstat(prefix.c_str(), &st) != 0) break;
    if (S_ISLNK(st.st_mode)) {
      FUZZ_CHECK(last == LastLink::Keep && prefix == resolved);
    }
  }
  return 0;
}
