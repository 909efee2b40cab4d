/*
 * Holds a password in a single heap buffer that moves hand over and that is zeroed before it is
 * freed, and turns a dialog's raw output into such a password. The conversion wipes each string it
 * used once the final buffer is filled.
 */
#include "wendro/plugins/updater/secret_text.h"

#include <cstring>
#include <utility>

#include "wendro/core/utf8.h"

namespace wendro::plugins::updater {

SecretText::SecretText(std::initializer_list<std::string_view> parts) {
  for (std::string_view part : parts) size_ += part.size();
  // Sized in full beforehand so that it never grows; the extra byte stays zero as a terminator.
  bytes_ = std::make_unique<char[]>(size_ + 1);
  std::size_t at = 0;
  for (std::string_view part : parts) {
    if (!part.empty()) std::memcpy(bytes_.get() + at, part.data(), part.size());
    at += part.size();
  }
}

SecretText::SecretText(SecretText&& other) noexcept
    : bytes_(std::move(other.bytes_)), size_(std::exchange(other.size_, 0)) {}

SecretText& SecretText::operator=(SecretText&& other) noexcept {
  // Without this test, assigning an object to itself would wipe its own password.
  if (this != &other) {
    wipe();
    bytes_ = std::move(other.bytes_);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

void SecretText::wipe() {
  // Unlike a plain memset before a free, this call is not optimised away.
  if (bytes_) explicit_bzero(bytes_.get(), size_ + 1);
  bytes_.reset();
  size_ = 0;
}

void wipe_text(std::string& text) {
  text.resize(text.capacity());  // the bytes past the length may hold an older, longer value
  explicit_bzero(text.data(), text.size());
  text.clear();
}

SecretText password_from_output(std::string& output) {
  const auto space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  std::string_view trimmed = output;
  while (!trimmed.empty() && space(trimmed.front())) trimmed.remove_prefix(1);
  while (!trimmed.empty() && space(trimmed.back())) trimmed.remove_suffix(1);
  // Room for the worst case (every byte replaced by three), so the text never moves.
  std::string lossy;
  // If the string grew, the old buffer would be freed with the text still in it.
  lossy.reserve(trimmed.size() * 3);
  append_utf8_lossy(lossy, trimmed);
  SecretText password({lossy});
  wipe_text(lossy);
  // `trimmed` points into `output`, so this must come after the conversion.
  wipe_text(output);
  return password;
}

}  // namespace wendro::plugins::updater
