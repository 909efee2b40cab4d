/*
 * Exercises DroppedPaths on a real temporary tree: add takes path strings, entries returns them in
 * the order added with their resolved form and a directory flag, and generation tells whether
 * anything new was added.
 */
#include "wendro/event/dropped_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"

namespace wendro::event {
namespace {

namespace fs = std::filesystem;

using test::TempDir;

TEST(DroppedPaths, RecordsFilesAndDirectoriesWithTheirCanonicalForm) {
  TempDir tmp;
  // The temporary directory may itself lie behind a symbolic link, so resolved paths are expected
  // under its canonical root, while path keeps the spelling given to add.
  const fs::path real = fs::canonical(tmp.path());
  fs::create_directory(real / "dir");
  std::ofstream(real / "dir" / "a [1].txt") << "x";
  fs::create_directory_symlink(real / "dir", real / "link");

  DroppedPaths dropped;
  dropped.add((tmp.path() / "dir" / "a [1].txt").string());
  dropped.add((tmp.path() / "link").string());
  dropped.add((tmp.path() / "missing").string());

  const auto entries = dropped.entries();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].path, (tmp.path() / "dir" / "a [1].txt").string());
  EXPECT_EQ(entries[0].canonical, (real / "dir" / "a [1].txt").string());
  EXPECT_FALSE(entries[0].directory);
  EXPECT_EQ(entries[1].path, (tmp.path() / "link").string());
  EXPECT_EQ(entries[1].canonical, (real / "dir").string());
  EXPECT_TRUE(entries[1].directory);
  EXPECT_EQ(entries[2].canonical, "");  // gone before it could be resolved
  EXPECT_FALSE(entries[2].directory);
}

TEST(DroppedPaths, KeepsEachPathOnceAndCountsGenerations) {
  TempDir tmp;
  DroppedPaths dropped;
  EXPECT_EQ(dropped.generation(), 0u);
  const std::string file = (tmp.path() / "f").string();
  std::ofstream(file) << "x";
  dropped.add(file);
  dropped.add(file);
  dropped.add("");
  // The repeat and the empty string are ignored and do not move the generation; the new path below
  // takes it from 1 to 2.
  EXPECT_EQ(dropped.entries().size(), 1u);
  EXPECT_EQ(dropped.generation(), 1u);
  dropped.add(tmp.path().string());
  EXPECT_EQ(dropped.generation(), 2u);
}

TEST(DroppedPaths, AddsFromManyThreads) {
  DroppedPaths dropped;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 100; ++i)
        dropped.add("/no/such/" + std::to_string(t) + "/" + std::to_string(i));
    });
  }
  for (auto& th : threads) th.join();
  // The 4 threads add 100 distinct paths each, so a lost insertion would leave fewer than 400.
  EXPECT_EQ(dropped.entries().size(), 400u);
}

}  // namespace
}  // namespace wendro::event
