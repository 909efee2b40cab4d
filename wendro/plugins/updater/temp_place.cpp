/*
 * Lists where an update may put its temporary directory, creates one under a random name and
 * removes it when its owner goes.
 */
#include "wendro/plugins/updater/temp_place.h"

#include <sys/random.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <utility>

#include "wendro/modules/path/base_directories.h"
#include "wendro/plugins/updater/os_error.h"

namespace wendro::plugins::updater {

std::vector<std::string> temp_candidates(const std::string& program_file) {
  std::vector<std::string> out;
  const char* tmp = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset.
  out.push_back(tmp && *tmp ? tmp : "/tmp");
  if (auto cache = app::cache_dir(app::Environment::process())) out.push_back(*cache);
  out.push_back(std::filesystem::path(program_file).parent_path().string());
  return out;
}

TempDir& TempDir::operator=(TempDir&& o) noexcept {
  if (this != &o) {
    remove();
    path_ = std::exchange(o.path_, {});
  }
  return *this;
}

void TempDir::remove() {
  // An empty path means nothing is owned, so removing twice or destroying a moved-from object does
  // nothing.
  if (path_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
  path_.clear();
}

Result<TempDir> make_temp_dir(const std::string& parent, std::string_view prefix) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  for (;;) {
    unsigned char random[6];
    if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
      return os_error(errno);
    std::string name(prefix);
    for (unsigned char r : random) name += kAlphabet[r % 62];
    std::string path = (std::filesystem::path(parent) / name).string();
    // `mkdir` fails on a taken name, so success means this call created the directory. Only EEXIST
    // draws again; another error, such as a missing parent, ends the loop.
    if (::mkdir(path.c_str(), 0777) == 0) return TempDir(std::move(path));
    if (errno != EEXIST) return os_error(errno);
  }
}

}  // namespace wendro::plugins::updater
