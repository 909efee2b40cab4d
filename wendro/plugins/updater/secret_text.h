// A password in memory: its bytes live in one buffer of their own, are never copied by the
// type, and are zeroed when they go.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

namespace wendro::plugins::updater {

class SecretText {
 public:
  SecretText() = default;
  // The parts, one after the other, in a buffer of exactly their size.
  explicit SecretText(std::initializer_list<std::string_view> parts);
  // A move hands the buffer over: no byte is copied, nothing stays behind in `other`.
  SecretText(SecretText&& other) noexcept;
  SecretText& operator=(SecretText&& other) noexcept;
  SecretText(const SecretText&) = delete;
  SecretText& operator=(const SecretText&) = delete;
  ~SecretText() { wipe(); }

  std::string_view view() const { return {bytes_.get(), size_}; }
  bool empty() const { return size_ == 0; }

 private:
  void wipe();
  std::unique_ptr<char[]> bytes_;
  std::size_t size_ = 0;
};

// Zeroes the whole buffer of `text` (its capacity, not only its length) and empties it.
void wipe_text(std::string& text);

// A password dialog's output as the password: white space around it removed, bytes that
// are not UTF-8 replaced by U+FFFD. `output` is wiped; no other copy is left behind.
SecretText password_from_output(std::string& output);

}  // namespace wendro::plugins::updater
