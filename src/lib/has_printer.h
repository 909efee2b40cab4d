#pragma once

#include <string_view>

namespace kestrow {

// Whether the printing system knows at least one printer. Never fails: every
// problem (no shell, no lpstat, no printer, odd output) answers false.
bool has_printer();

// The parse rule for the counting pipeline's output: trimmed, an optional "+",
// decimal digits of an unsigned 32-bit number, and not zero.
bool printer_count_positive(std::string_view output);

}  // namespace kestrow
