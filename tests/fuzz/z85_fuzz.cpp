// Z85: decoding any text, and both round trips.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "tests/fuzz/fuzz_input.h"
#include "wendro/page/z85.h"

// The input is used twice, first as Z85 text to decode and then as raw bytes to encode, so each
// direction is checked against its inverse.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto decoded = wendro::page::z85_decode(text);
  if (decoded.ok()) {
    // Each group of five digits carries four bytes, so an accepted text of 10 characters must
    // decode to 8 bytes.
    FUZZ_CHECK(decoded->size() == size / 5 * 4);
    auto encoded = wendro::page::z85_encode(*decoded);
    FUZZ_CHECK(encoded.ok() && *encoded == text);
  } else if (size % 5 == 0 &&
             text.find_first_not_of(wendro::page::kZ85Alphabet) == std::string_view::npos) {
    // Refused although every character is a digit: some group must exceed 32 bits.
    bool overflow = false;
    for (std::size_t i = 0; i < size; i += 5) {
      // The sum needs 64 bits: five digits reach 85^5 - 1 = 4437053124, past the 32-bit maximum of
      // 4294967295, and a 32-bit sum would wrap and hide the overflow.
      std::uint64_t value = 0;
      for (std::size_t j = 0; j < 5; ++j)
        value = value * 85 + wendro::page::kZ85Alphabet.find(text[i + j]);
      overflow = overflow || value > 0xFFFFFFFFu;
    }
    FUZZ_CHECK(overflow);
  }
  // Only whole groups of four bytes are encoded, so a tail is left out: 10 input bytes give a span
  // of 8.
  const std::span<const std::uint8_t> bytes(data, size / 4 * 4);
  auto encoded = wendro::page::z85_encode(bytes);
  FUZZ_CHECK(encoded.ok());
  auto back = wendro::page::z85_decode(*encoded);
  FUZZ_CHECK(back.ok() && std::equal(back->begin(), back->end(), bytes.begin(), bytes.end()));
  return 0;
}
