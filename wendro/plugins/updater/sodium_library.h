// libsodium, opened at the first signature check of an update instead of at exec: nothing
// before an update needs it. sodium.h gives the types and constants only; the calls go
// through the functions found here.
#pragma once

#include <sodium.h>

#include <string>

#include "wendro/core/result.h"
#include "wendro/core/shared_library.h"

namespace wendro::plugins::updater {

// The soname of the libsodium whose headers the program is built with.
inline constexpr const char* kSodiumSoname = "libsodium.so.23";

#define WENDRO_SODIUM_FUNCTIONS(X)   \
  X(init, sodium_init)               \
  X(generichash, crypto_generichash) \
  X(sign_verify_detached, crypto_sign_verify_detached)

struct SodiumFunctions {
#define WENDRO_SODIUM_MEMBER(member, symbol) decltype(&::symbol) member = nullptr;
  WENDRO_SODIUM_FUNCTIONS(WENDRO_SODIUM_MEMBER)
#undef WENDRO_SODIUM_MEMBER
};

class SodiumLibrary {
 public:
  // Opens `soname`, finds every function above and sets libsodium up (sodium_init).
  static Result<SodiumLibrary> open(const std::string& soname);

  const SodiumFunctions& functions() const { return functions_; }

 private:
  explicit SodiumLibrary(SharedLibrary library) : library_(std::move(library)) {}
  SharedLibrary library_;
  SodiumFunctions functions_;
};

// The process's libsodium (kSodiumSoname), opened at the first call from any thread; every
// call gives the same answer, the error too ("libsodium cannot be loaded: ...").
const Result<SodiumLibrary>& process_sodium();

}  // namespace wendro::plugins::updater
