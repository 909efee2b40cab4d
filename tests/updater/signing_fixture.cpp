/*
 * Makes real minisign keys and signatures by running the minisign program through the shell. A
 * SigningKey creates its key pair when constructed, and its other methods work from those files;
 * sign and pubkey_setting return whole files as base64.
 */
#include "tests/updater/signing_fixture.h"

#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace wendro::test {

namespace {

void run(const std::string& command) {
  // Any status other than 0 throws, so a failed command cannot pass unnoticed.
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

// Inside single quotes the shell expands nothing. A quote in the text closes the string, adds an
// escaped quote and opens it again: it's becomes 'it'\''s'.
std::string quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The minisign program, found on PATH once (tests may narrow PATH later).
const std::string& minisign() {
  static const std::string path = [] {
    const char* env = std::getenv("PATH");
    std::string dirs = env ? env : "/usr/bin:/bin";
    // For "/a:/b" this tries /a/minisign, moves to index 3 and tries /b/minisign; then `at` is 6,
    // past the length of 5, and the loop ends.
    for (std::size_t at = 0; at <= dirs.size();) {
      auto end = dirs.find(':', at);
      if (end == std::string::npos) end = dirs.size();
      std::string candidate = dirs.substr(at, end - at) + "/minisign";
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
      at = end + 1;
    }
    // With no match the bare name is left for the shell to look up.
    return std::string("minisign");
  }();
  return path;
}

}  // namespace

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The inner block closes the stream, so the content is written out before the mode changes.
void write_file(const std::string& path, const std::string& content, unsigned mode) {
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
  }
  ::chmod(path.c_str(), mode);
}

std::string base64(const std::string& bytes) {
  // The length includes the NUL that libsodium writes: 3 bytes need 4 characters, so the size is 5
  // until the resize below.
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

std::vector<std::uint8_t> bytes_of(const std::string& text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

SigningKey::SigningKey() {
  // -W makes a key without a password, so no command stops to ask for one.
  run(quoted(minisign()) + " -G -W -p " + quoted(dir_.file("key.pub")) + " -s " +
      quoted(dir_.file("key.sec")) + " > /dev/null");
}

std::string SigningKey::pubkey_setting() const {
  return base64(read_file(dir_.file("key.pub")));
}

std::string SigningKey::signature_file(const std::string& data, bool legacy,
                                       const std::string& trusted_comment) const {
  // Each call reuses this file, so calls on one key must not overlap.
  const std::string message = dir_.file("message");
  write_file(message, data);
  // An earlier signature is removed first, so the file read below can only come from this run.
  std::filesystem::remove(message + ".minisig");
  run(quoted(minisign()) + " -S " + std::string(legacy ? "-l " : "") + "-s " +
      quoted(dir_.file("key.sec")) + " -t " + quoted(trusted_comment) + " -m " + quoted(message) +
      " > /dev/null");
  return read_file(message + ".minisig");
}

std::string SigningKey::sign(const std::string& data, bool legacy,
                             const std::string& trusted_comment) const {
  return base64(signature_file(data, legacy, trusted_comment));
}

}  // namespace wendro::test
