// The relay's key message: the text a page registers as its document's key, then a call's
// key compared with it, and the line a wrong key leaves. The rest of the input is the
// random source of a key made as the relay makes one.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>

#include "tests/fuzz/fuzz_input.h"
#include "wendro/ipc/page_call_dispatcher.h"
#include "wendro/ipc/wrong_key_log.h"
#include "wendro/page/page_key.h"
#include "wendro/page/z85.h"

using wendro::ipc::PageCallDispatcher;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kestrow::fuzz::FuzzInput input(data, size);
  const std::string_view message = input.line();
  const std::string_view call_key = input.line();

  const bool taken = wendro::page::is_page_key(message);
  if (taken) {
    FUZZ_CHECK(message.size() == wendro::page::kPageKeyLength);
    FUZZ_CHECK(
        std::all_of(message.begin(), message.end(), [](char c) { return c > ' ' && c < 0x7F; }));
  }
  // A registered key lets through exactly the calls that carry it; no key lets through none.
  const std::string_view document_key = taken ? message : std::string_view();
  FUZZ_CHECK(PageCallDispatcher::key_matches(call_key, document_key) ==
             (taken && call_key == message));
  if (taken) FUZZ_CHECK(PageCallDispatcher::key_matches(message, message));

  // The call that was dropped leaves one line, whatever its key and command hold.
  std::ostringstream err;
  wendro::ipc::WrongKeyLog log(err);
  log.dropped(message, call_key);
  const std::string line = err.str();
  FUZZ_CHECK(!line.empty() && line.back() == '\n');
  FUZZ_CHECK(line.find('\n') == line.size() - 1);
  FUZZ_CHECK(line.find('\r') == std::string::npos);

  // Every key the relay's way of making keys gives is taken.
  const std::string_view rest = input.rest();
  wendro::page::RandomSource source;
  // Short reads as the input gives them; zeros once it is used up.
  source.getrandom = [rest, at = std::size_t{0}](void* buffer, std::size_t want) mutable {
    const std::size_t n = at < rest.size() ? std::min(want, rest.size() - at) : want;
    if (at < rest.size())
      std::memcpy(buffer, rest.data() + at, n);
    else
      std::memset(buffer, 0, n);
    at += n;
    return static_cast<ssize_t>(n);
  };
  auto made = wendro::page::page_key_generator(source);
  FUZZ_CHECK(made.ok());
  FUZZ_CHECK(wendro::page::is_page_key(*made));
  auto bytes = wendro::page::z85_decode(*made);
  FUZZ_CHECK(bytes.ok() && bytes->size() == wendro::page::kPageKeyBytes);
  return 0;
}
