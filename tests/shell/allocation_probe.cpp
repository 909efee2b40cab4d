// Loaded into a program with LD_PRELOAD: as the program starts, before its main, asks the
// operator new in use (the program's own when it exports one) for more memory than any
// machine has.
#include <cstddef>
#include <new>

namespace {

__attribute__((constructor)) void ask_for_too_much() {
  volatile std::size_t huge = std::size_t{1} << 62;
  void* p = ::operator new(huge);
  ::operator delete(p);
}

}  // namespace
