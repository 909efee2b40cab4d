/*
 * Loads the library and fills the whole function table or fails: the first symbol not found ends
 * the opening with its error.
 */
#include "wendro/plugins/updater/archive_library.h"

namespace wendro::plugins::updater {

Result<ArchiveLibrary> ArchiveLibrary::open(const std::string& soname) {
  auto library = SharedLibrary::open(soname);
  if (!library) return make_error(library.error());
  ArchiveLibrary out(std::move(*library));
// For the first table entry this becomes out.library_.resolve("archive_read_new",
// out.functions_.read_new), so adding a function takes just a new row in WENDRO_ARCHIVE_FUNCTIONS.
#define WENDRO_ARCHIVE_RESOLVE(member, symbol)                                     \
  if (auto found = out.library_.resolve(#symbol, out.functions_.member); !found) { \
    return make_error(found.error());                                              \
  }
  WENDRO_ARCHIVE_FUNCTIONS(WENDRO_ARCHIVE_RESOLVE)
#undef WENDRO_ARCHIVE_RESOLVE
  return out;
}

const Result<ArchiveLibrary>& process_archive() {
  return open_for_process<ArchiveLibrary>(kArchiveSoname, "libarchive");
}

}  // namespace wendro::plugins::updater
