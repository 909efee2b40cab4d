#include "wendro/plugins/updater/archive_library.h"

namespace wendro::plugins::updater {

Result<ArchiveLibrary> ArchiveLibrary::open(const std::string& soname) {
  auto library = SharedLibrary::open(soname);
  if (!library) return make_error(library.error());
  ArchiveLibrary out(std::move(*library));
#define WENDRO_ARCHIVE_RESOLVE(member, symbol)                                     \
  if (auto found = out.library_.resolve(#symbol, out.functions_.member); !found) { \
    return make_error(found.error());                                              \
  }
  WENDRO_ARCHIVE_FUNCTIONS(WENDRO_ARCHIVE_RESOLVE)
#undef WENDRO_ARCHIVE_RESOLVE
  return out;
}

const Result<ArchiveLibrary>& process_archive() {
  // Set once, at the first call, and never changed: it stands for the dynamic linker's own
  // binding of libarchive, which would be process-wide too.
  // Never destroyed: threads that still run while the process ends may call through it.
  static const Result<ArchiveLibrary>* const library =
      new Result<ArchiveLibrary>([]() -> Result<ArchiveLibrary> {
        auto opened = ArchiveLibrary::open(kArchiveSoname);
        if (!opened) return make_error("libarchive cannot be loaded: " + opened.error());
        return opened;
      }());
  return *library;
}

}  // namespace wendro::plugins::updater
