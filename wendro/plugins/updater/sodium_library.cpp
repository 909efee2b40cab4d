#include "wendro/plugins/updater/sodium_library.h"

namespace wendro::plugins::updater {

Result<SodiumLibrary> SodiumLibrary::open(const std::string& soname) {
  auto library = SharedLibrary::open(soname);
  if (!library) return make_error(library.error());
  SodiumLibrary out(std::move(*library));
#define WENDRO_SODIUM_RESOLVE(member, symbol)                                      \
  if (auto found = out.library_.resolve(#symbol, out.functions_.member); !found) { \
    return make_error(found.error());                                              \
  }
  WENDRO_SODIUM_FUNCTIONS(WENDRO_SODIUM_RESOLVE)
#undef WENDRO_SODIUM_RESOLVE
  if (out.functions_.init() < 0) return make_error(soname + " could not be set up");
  return out;
}

const Result<SodiumLibrary>& process_sodium() {
  // Set once, at the first call, and never changed: it stands for the dynamic linker's own
  // binding of libsodium, whose set-up (sodium_init) is process-wide.
  // Never destroyed: threads that still run while the process ends may call through it.
  static const Result<SodiumLibrary>* const library =
      new Result<SodiumLibrary>([]() -> Result<SodiumLibrary> {
        auto opened = SodiumLibrary::open(kSodiumSoname);
        if (!opened) return make_error("libsodium cannot be loaded: " + opened.error());
        return opened;
      }());
  return *library;
}

}  // namespace wendro::plugins::updater
