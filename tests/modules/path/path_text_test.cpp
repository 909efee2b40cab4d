/*
 * Checks the path functions as plain text operations: they take strings and give strings, and the
 * working directory is passed in as an argument. The tables fix the edge cases of normalizing,
 * joining and splitting, such as the root, empty text, trailing slashes and leading "..".
 */
#include "wendro/modules/path/path_text.h"

#include <gtest/gtest.h>

namespace wendro::app {
namespace {

TEST(PathText, Normalize) {
  // A ".." removes the name before it, is dropped at the root, and is kept when a relative path
  // has no name left to remove. In "a/b/../../.." the first two cancel b and a and the third
  // stays, giving "..". When nothing is left, the result is "." and not an empty string.
  const std::pair<const char*, const char*> cases[] = {
      {"", "."},
      {".", "."},
      {"/", "/"},
      {"//a//b/", "/a/b"},
      {"/a/./b/.", "/a/b"},
      {"/a/b/../c", "/a/c"},
      {"/..", "/"},
      {"/../a/..", "/"},
      {"a/../..", ".."},
      {"../../a", "../../a"},
      {"a/b/../../..", ".."},
      {"a/..", "."},
      {"caf\xc3\xa9/x", "caf\xc3\xa9/x"},
      {"bad\xff/./x", "bad\xff/x"},  // bytes that are not UTF-8 pass through unchanged
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(normalize_path(in), want) << in;
}

TEST(PathText, JoinAndResolve) {
  EXPECT_EQ(join_paths({}), ".");
  // Empty parts add nothing, and the joined text is normalized, which removes the doubled slash
  // and the "./".
  EXPECT_EQ(join_paths({"a", "", "b/", "./c"}), "a/b/c");
  EXPECT_EQ(join_paths({"a", "/b", "c"}), "/b/c");  // an absolute part starts over
  // The first ".." removes a, the second has nothing left above the root.
  EXPECT_EQ(join_paths({"/a", "../../x"}), "/x");
  // With no parts the given working directory itself is the answer.
  EXPECT_EQ(resolve_paths("/cwd", {}), "/cwd");
  EXPECT_EQ(resolve_paths("/cwd", {"a", "../b"}), "/cwd/b");
  EXPECT_EQ(resolve_paths("/cwd", {"a", "/etc", "x"}), "/etc/x");
  EXPECT_TRUE(is_absolute_path("/a"));
  EXPECT_FALSE(is_absolute_path("a/b"));
  EXPECT_FALSE(is_absolute_path(""));
}

TEST(PathText, ParentNameAndExtension) {
  struct Case {
    const char* path;
    const char* parent;  // null: no parent
    const char* name;    // null: no name
    const char* ext;     // null: no extension
  };
  // The extension follows the last dot, so b.tar.gz gives gz, and a dot that starts the name
  // doesn't count: .bashrc has none, .config.json has json. A path ending in ".." has neither a
  // name nor a parent here.
  const Case cases[] = {
      {"/a/b.txt", "/a", "b.txt", "txt"},
      {"/a/b.tar.gz/", "/a", "b.tar.gz", "gz"},
      {"/a", "/", "a", nullptr},
      {"a", ".", "a", nullptr},
      {"a/b/./", "a", "b", nullptr},
      {".bashrc", ".", ".bashrc", nullptr},
      {"/a/.config.json", "/a", ".config.json", "json"},
      {"/", nullptr, nullptr, nullptr},
      {"", nullptr, nullptr, nullptr},
      {"..", nullptr, nullptr, nullptr},
      {"a/..", nullptr, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    auto parent = parent_path(c.path);
    auto name = file_name(c.path);
    auto ext = file_extension(c.path);
    EXPECT_EQ(parent.ok(), c.parent != nullptr) << c.path;
    // Tested again because a failed expectation above lets the loop go on.
    if (parent && c.parent) {
      EXPECT_EQ(*parent, c.parent) << c.path;
    }
    EXPECT_EQ(name.ok(), c.name != nullptr) << c.path;
    if (name && c.name) {
      EXPECT_EQ(*name, c.name) << c.path;
    }
    EXPECT_EQ(ext.ok(), c.ext != nullptr) << c.path;
    if (ext && c.ext) {
      EXPECT_EQ(*ext, c.ext) << c.path;
    }
  }
  EXPECT_EQ(parent_path("/").error(), "Couldn't get the parent directory");
  EXPECT_EQ(file_extension("a").error(), "Couldn't get the extension of the file");
  EXPECT_EQ(*file_name("/a/report.txt", ".txt"), "report");
  EXPECT_EQ(*file_name("/a/.txt", ".txt"), ".txt");  // never down to nothing
  EXPECT_EQ(*file_name("/a/report.txt", ".md"), "report.txt");
}

}  // namespace
}  // namespace wendro::app
