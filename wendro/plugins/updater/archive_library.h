// libarchive, opened when an update package is unpacked instead of at exec: nothing before
// an install needs it. archive.h gives the types and constants only; the calls go through
// the functions found here.
#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <string>

#include "wendro/core/result.h"
#include "wendro/core/shared_library.h"

namespace wendro::plugins::updater {

// The soname of the libarchive whose headers the program is built with.
inline constexpr const char* kArchiveSoname = "libarchive.so.13";

#define WENDRO_ARCHIVE_FUNCTIONS(X)                             \
  X(read_new, archive_read_new)                                 \
  X(read_free, archive_read_free)                               \
  X(read_support_filter_gzip, archive_read_support_filter_gzip) \
  X(read_support_format_tar, archive_read_support_format_tar)   \
  X(read_open_memory, archive_read_open_memory)                 \
  X(read_next_header, archive_read_next_header)                 \
  X(read_data_into_fd, archive_read_data_into_fd)               \
  X(error_string, archive_error_string)                         \
  X(entry_pathname, archive_entry_pathname)                     \
  X(entry_filetype, archive_entry_filetype)                     \
  X(entry_perm, archive_entry_perm)

struct ArchiveFunctions {
#define WENDRO_ARCHIVE_MEMBER(member, symbol) decltype(&::symbol) member = nullptr;
  WENDRO_ARCHIVE_FUNCTIONS(WENDRO_ARCHIVE_MEMBER)
#undef WENDRO_ARCHIVE_MEMBER
};

class ArchiveLibrary {
 public:
  // Opens `soname` and finds every function above.
  static Result<ArchiveLibrary> open(const std::string& soname);

  const ArchiveFunctions& functions() const { return functions_; }

 private:
  explicit ArchiveLibrary(SharedLibrary library) : library_(std::move(library)) {}
  SharedLibrary library_;
  ArchiveFunctions functions_;
};

// The process's libarchive (kArchiveSoname), opened at the first call from any thread;
// every call gives the same answer, the error too ("libarchive cannot be loaded: ...").
const Result<ArchiveLibrary>& process_archive();

}  // namespace wendro::plugins::updater
