// libcurl, opened at the first transfer instead of at exec: the library and what it brings
// along (TLS, LDAP, SSH, RTMP, SASL) are not needed for the first window, and loading them
// was a good part of what start-up cost over a bare web view. curl's header gives the types
// and constants only; every call goes through the functions found here.
//
//   const Result<CurlLibrary>& lib = process_curl();   // opened and set up at the first call
//   if (!lib) return make_error(lib.error());
//   CURL* easy = lib->functions().easy_init();
#pragma once

#include <curl/curl.h>

#include <string>

#include "wendro/core/result.h"
#include "wendro/core/shared_library.h"

namespace wendro::net {

// The soname of the libcurl whose headers the program is built with.
inline constexpr const char* kCurlSoname = "libcurl.so.4";

// Each function the client layer calls: member name, libcurl's symbol.
#define WENDRO_CURL_FUNCTIONS(X)                   \
  X(global_init, curl_global_init)                 \
  X(version_info, curl_version_info)               \
  X(free, curl_free)                               \
  X(easy_init, curl_easy_init)                     \
  X(easy_cleanup, curl_easy_cleanup)               \
  X(easy_setopt, curl_easy_setopt)                 \
  X(easy_getinfo, curl_easy_getinfo)               \
  X(easy_perform, curl_easy_perform)               \
  X(easy_pause, curl_easy_pause)                   \
  X(easy_strerror, curl_easy_strerror)             \
  X(multi_init, curl_multi_init)                   \
  X(multi_cleanup, curl_multi_cleanup)             \
  X(multi_add_handle, curl_multi_add_handle)       \
  X(multi_remove_handle, curl_multi_remove_handle) \
  X(multi_perform, curl_multi_perform)             \
  X(multi_poll, curl_multi_poll)                   \
  X(multi_wakeup, curl_multi_wakeup)               \
  X(multi_info_read, curl_multi_info_read)         \
  X(slist_append, curl_slist_append)               \
  X(slist_free_all, curl_slist_free_all)           \
  X(url, curl_url)                                 \
  X(url_cleanup, curl_url_cleanup)                 \
  X(url_set, curl_url_set)                         \
  X(url_get, curl_url_get)

struct CurlFunctions {
#define WENDRO_CURL_MEMBER(member, symbol) decltype(&::symbol) member = nullptr;
  WENDRO_CURL_FUNCTIONS(WENDRO_CURL_MEMBER)
#undef WENDRO_CURL_MEMBER
};

class CurlLibrary {
 public:
  // Opens `soname`, finds every function above and sets libcurl up (curl_global_init).
  // libcurl's global state is never torn down: transfers may run on their own threads
  // until the process ends, and the library stays mapped until then anyway.
  static Result<CurlLibrary> open(const std::string& soname);

  const CurlFunctions& functions() const { return functions_; }

 private:
  explicit CurlLibrary(SharedLibrary library) : library_(std::move(library)) {}
  SharedLibrary library_;
  CurlFunctions functions_;
};

// The process's libcurl (kCurlSoname), opened at the first call from any thread; every
// call gives the same answer, the error too ("libcurl cannot be loaded: ...").
const Result<CurlLibrary>& process_curl();

// Its functions, for code that holds something libcurl made (a handle, a list): such a
// thing exists only once process_curl() has succeeded.
const CurlFunctions& curl();

}  // namespace wendro::net
