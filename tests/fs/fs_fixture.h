// A small tree for the file-system tests, in a fresh temporary directory:
//
//   root/data/app/            the application data directory ("$APPDATA")
//     file.txt  sub/a.txt  sub/.git/config  .hidden
//     link-in  -> file.txt          link-out -> ../../outside/secret
//     dir-out  -> ../../outside     dangling -> ../../outside/new.txt
//   root/data/APP/x.txt       beside it, differing only in case
//   root/data/app-other/x.txt beside it, sharing the name's start
//   root/desk/                the desktop (in config/user-dirs.dirs)
//   root/outside/secret  root/outside/dropped.txt  root/outside/next.txt
//   root/outside/dir/in.txt  root/outside/dir/.h
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"
#include "wendro/modules/path/base_directories.h"

namespace wendro::test {

class FsTree {
 public:
  FsTree() {
    namespace fs = std::filesystem;
    for (const char* dir :
         {"data/app/sub/.git", "data/APP", "data/app-other", "desk", "outside/dir", "config"}) {
      fs::create_directories(path(dir));
    }
    for (const char* file :
         {"data/app/file.txt", "data/app/sub/a.txt", "data/app/sub/.git/config", "data/app/.hidden",
          "data/APP/x.txt", "data/app-other/x.txt", "outside/secret", "outside/dropped.txt",
          "outside/next.txt", "outside/dir/in.txt", "outside/dir/.h"}) {
      write(file, std::string("content of ") + file);
    }
    fs::create_symlink("file.txt", path("data/app/link-in"));
    fs::create_symlink("../../outside/secret", path("data/app/link-out"));
    fs::create_symlink("../../outside", path("data/app/dir-out"));
    fs::create_symlink("../../outside/new.txt", path("data/app/dangling"));
    write("config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"" + path("desk") + "\"\n");
  }
  std::string path(const std::string& relative) const { return root_ + "/" + relative; }
  std::string app() const { return path("data/app"); }
  void write(const std::string& relative, const std::string& text) const {
    std::ofstream(path(relative), std::ios::binary) << text;
  }
  std::string read(const std::string& relative) const {
    std::ifstream in(path(relative), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool exists(const std::string& relative) const {
    struct stat st {};
    return ::lstat(path(relative).c_str(), &st) == 0;
  }

  // An environment whose data and configuration directories are in the tree.
  app::Environment env() const {
    const std::string data = path("data"), config = path("config");
    return app::Environment(
        [data, config](const std::string& name) -> std::optional<std::string> {
          if (name == "HOME") return "/nonexistent-home";
          if (name == "XDG_DATA_HOME") return data;
          if (name == "XDG_CONFIG_HOME") return config;
          return std::nullopt;
        },
        [] { return std::nullopt; });
  }

 private:
  TempDir dir_{"fs_tree_"};
  std::string root_ = dir_.path();
};

}  // namespace wendro::test
