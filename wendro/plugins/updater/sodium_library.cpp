/*
 * Loads libsodium at run time and fills a table of function pointers, failing as a whole if one
 * symbol is missing. The object holds the library together with the pointers into it.
 */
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
  return open_for_process<SodiumLibrary>(kSodiumSoname, "libsodium");
}

}  // namespace wendro::plugins::updater
