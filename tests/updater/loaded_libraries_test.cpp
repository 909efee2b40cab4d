#include <gtest/gtest.h>

#include <string>

#include "wendro/plugins/updater/archive_library.h"
#include "wendro/plugins/updater/sodium_library.h"

namespace wendro::plugins::updater {
namespace {

template <class Library>
std::string open_error(const char* soname) {
  auto library = Library::open(soname);
  return library ? std::string("opened") : library.error();
}

// The updater's libraries are opened at first use: one that cannot be opened, or that
// lacks a function, is an error naming it (the signature check and the install answer
// with it), never a call through an empty table.
TEST(UpdaterLibraries, UnusableLibrariesAreErrorsThatNameThem) {
  struct Case {
    std::string error;
    const char* expected;
  };
  const Case cases[] = {
      {open_error<SodiumLibrary>("libsodium-not-installed.so.23"), "libsodium-not-installed.so.23"},
      {open_error<SodiumLibrary>("libz.so.1"), "libz.so.1 has no symbol sodium_init"},
      {open_error<ArchiveLibrary>("libarchive-not-installed.so.13"),
       "libarchive-not-installed.so.13"},
      {open_error<ArchiveLibrary>("libz.so.1"), "libz.so.1 has no symbol archive_read_new"},
  };
  for (const Case& c : cases) {
    EXPECT_NE(c.error, "opened") << c.expected;
    EXPECT_NE(c.error.find(c.expected), std::string::npos) << c.error;
  }
}

TEST(UpdaterLibraries, TheProcessLibrariesOpenOnce) {
  const Result<SodiumLibrary>& sodium = process_sodium();
  ASSERT_TRUE(sodium) << sodium.error();
  EXPECT_EQ(&sodium, &process_sodium());
  const Result<ArchiveLibrary>& archive = process_archive();
  ASSERT_TRUE(archive) << archive.error();
  EXPECT_EQ(&archive, &process_archive());
}

}  // namespace
}  // namespace wendro::plugins::updater
