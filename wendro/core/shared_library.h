// A shared library opened while the program runs (dlopen) instead of at exec, for a
// library that only some work needs: the start-up does not pay for loading it.
//
//   auto lib = SharedLibrary::open("libz.so.1");
//   if (!lib) return make_error(lib.error());            // "libz.so.1: cannot open ..."
//   decltype(&::zlibVersion) version = nullptr;
//   if (auto found = lib->resolve("zlibVersion", version); !found) return found;
#pragma once

#include <dlfcn.h>

#include <string>
#include <utility>

#include "wendro/core/handle.h"
#include "wendro/core/result.h"

namespace wendro {

class SharedLibrary {
 public:
  // Opens `soname` with every symbol bound at once (a missing one fails here, not in a
  // later call) and its symbols kept to itself. The library stays mapped until the process
  // ends even after its owner closes it (RTLD_NODELETE): a library may leave threads, exit
  // handlers or thread-local destructors behind that still point into its code.
  static Result<SharedLibrary> open(const std::string& soname) {
    void* handle = ::dlopen(soname.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle) {
      const char* why = ::dlerror();
      return make_error(why ? why : soname + ": cannot be opened");
    }
    SharedLibrary out;
    out.handle_.reset(handle);
    out.soname_ = soname;
    return out;
  }

  // Looks up the function `name` and stores it in `fn`; the error names the symbol.
  template <class F>
  Status resolve(const char* name, F*& fn) const {
    ::dlerror();
    void* address = ::dlsym(handle_.get(), name);
    if (!address) return make_error(soname_ + " has no symbol " + name);
    fn = reinterpret_cast<F*>(address);
    return {};
  }

  const std::string& soname() const { return soname_; }

 private:
  SharedLibrary() = default;
  CHandle<void, ::dlclose> handle_;
  std::string soname_;
};

// The process's one opening of `Library` (a type with `static Result<Library>
// open(const std::string& soname)`), made at the first call from any thread; every call
// gives the same answer, the error too ("<what> cannot be loaded: ..."). It stands for the
// dynamic linker's own binding of the library, which is process-wide, so it is set once and
// never changed; and never destroyed: threads that still run while the process ends may
// call through it.
template <class Library>
const Result<Library>& open_for_process(const char* soname, const char* what) {
  static const Result<Library>* const library = new Result<Library>([&]() -> Result<Library> {
    auto opened = Library::open(soname);
    if (!opened) return make_error(std::string(what) + " cannot be loaded: " + opened.error());
    return opened;
  }());
  return *library;
}

}  // namespace wendro
