/*
 * Counts printers by running a shell pipeline and reading the number it prints. `has_printer`
 * blocks until the pipeline ends, checks its exit status and passes the repaired text to
 * `printer_count_positive`, which trims and parses it. Each failure on that path gives false.
 */
#include "src/lib/has_printer.h"

#include <glib.h>

#include <charconv>
#include <cstdint>
#include <string>

#include "wendro/core/handle.h"

namespace kestrow {

namespace {

// Unicode White_Space, as UTF-8, at either end of the text.
bool strip_white_space_prefix(std::string_view& s, bool front) {
  static constexpr std::string_view kSpaces[] = {"\t",           "\n",           "\v",
                                                 "\f",           "\r",           " ",
                                                 "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80",
                                                 "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
                                                 "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85",
                                                 "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
                                                 "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
                                                 "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
                                                 "\xE3\x80\x80"};
  // Removes at most one character per call; the callers loop until it returns false, as it does
  // for an empty text.
  for (auto sp : kSpaces) {
    if (front ? s.starts_with(sp) : s.ends_with(sp)) {
      s = front ? s.substr(sp.size()) : s.substr(0, s.size() - sp.size());
      return true;
    }
  }
  return false;
}

}  // namespace

bool printer_count_positive(std::string_view s) {
  while (strip_white_space_prefix(s, true)) {
  }
  while (strip_white_space_prefix(s, false)) {
  }
  // One sign is dropped: "+3" passes, while "++3" leaves "+3" and fails the digit check.
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  // Digits alone can still overflow: 4294967296 is one past the 32-bit maximum, so `ec` is set and
  // the answer is false.
  std::uint32_t n = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (ec != std::errc() || end != s.data() + s.size()) return false;
  return n != 0;
}

bool has_printer() {
  const char* argv[] = {"sh", "-c", "lpstat -p 2>/dev/null | grep -c '^printer '", nullptr};
  char* out = nullptr;
  char* err = nullptr;
  int wait_status = 0;
  GError* error = nullptr;
  // Standard input is the null device; both output streams are captured.
  gboolean started = g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_SEARCH_PATH,
                                  nullptr, nullptr, &out, &err, &wait_status, &error);
  // Owned before the first return, so the early exits free them too.
  wendro::GCharPtr out_owner(out), err_owner(err);
  wendro::GErrorPtr error_owner(error);
  if (!started) return false;
  // The status is that of `grep`, the pipeline's last command, which exits with 1 when it counts
  // no line, so "0" normally stops here.
  if (!WIFEXITED(wait_status) || WEXITSTATUS(wait_status) != 0) return false;
  // Invalid UTF-8 becomes U+FFFD, which is neither white space nor a digit.
  wendro::GCharPtr text(g_utf8_make_valid(out ? out : "", -1));
  return printer_count_positive(text.get());
}

}  // namespace kestrow
