/*
 * Loads libcurl and looks up its functions by symbol, stopping at the first one missing, so a
 * CurlLibrary that is handed out has its whole table filled. Global setup comes last, as it is
 * itself called through that table.
 */
#include "wendro/net/curl_library.h"

namespace wendro::net {

Result<CurlLibrary> CurlLibrary::open(const std::string& soname) {
  auto library = SharedLibrary::open(soname);
  if (!library) return make_error(library.error());
  CurlLibrary out(std::move(*library));
#define WENDRO_CURL_RESOLVE(member, symbol)                                        \
  if (auto found = out.library_.resolve(#symbol, out.functions_.member); !found) { \
    return make_error(found.error());                                              \
  }
  WENDRO_CURL_FUNCTIONS(WENDRO_CURL_RESOLVE)
#undef WENDRO_CURL_RESOLVE
  if (const CURLcode code = out.functions_.global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK) {
    return make_error(soname + " could not be set up: " + out.functions_.easy_strerror(code));
  }
  return out;
}

const Result<CurlLibrary>& process_curl() {
  return open_for_process<CurlLibrary>(kCurlSoname, "libcurl");
}

// Dereferences the result without testing it, so process_curl() must have succeeded first.
const CurlFunctions& curl() {
  return process_curl()->functions();
}

}  // namespace wendro::net
