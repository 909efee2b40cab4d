/*
 * Draws random bytes from the kernel and encodes 16 of them as a printable key. fill_random tries
 * the source's random call first; if that is missing or refused, it waits on the readiness file
 * and then reads the fallback file. Failures travel up as a Status naming the step and the system
 * error.
 */
#include "wendro/page/page_key.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/random.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "wendro/core/fd.h"
#include "wendro/page/z85.h"

namespace wendro::page {
namespace {

std::string os_error(const std::string& what, int err) {
  return what + ": " + std::strerror(err) + " (os error " + std::to_string(err) + ")";
}

Status open_for_reading(const std::string& path, int& fd_out) {
  for (;;) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      fd_out = fd;
      return {};
    }
    if (errno != EINTR) return make_error(os_error("cannot open " + path, errno));
  }
}

// Blocks until the kernel's pool is ready, which the readiness file signals by being readable.
Status wait_until_seeded(const std::string& path) {
  int raw = -1;
  if (auto st = open_for_reading(path, raw); !st) return st;
  Fd fd(raw);
  pollfd p{fd.get(), POLLIN, 0};
  for (;;) {
    // The wait has no time limit, and polling consumes none of the file's data.
    int n = ::poll(&p, 1, -1);
    if (n > 0) return {};
    if (n < 0 && errno != EINTR && errno != EAGAIN) {
      return make_error(os_error("cannot poll " + path, errno));
    }
  }
}

Status read_file_fully(const std::string& path, std::span<std::uint8_t> out) {
  int raw = -1;
  if (auto st = open_for_reading(path, raw); !st) return st;
  Fd fd(raw);
  std::size_t done = 0;
  while (done < out.size()) {
    ssize_t n = ::read(fd.get(), out.data() + done, out.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n == 0) {
      // An early end is an error even after some bytes arrived, so a partly filled buffer is not
      // reported as success.
      return make_error("unexpected end of " + path);
    } else if (errno != EINTR) {
      return make_error(os_error("cannot read " + path, errno));
    }
  }
  return {};
}

}  // namespace

RandomSource RandomSource::system() {
  RandomSource source;
  source.getrandom = [](void* buffer, std::size_t size) -> ssize_t {
    // With flags 0 the call itself blocks until the pool is seeded, so this path needs no
    // readiness wait.
    return ::getrandom(buffer, size, 0);
  };
  return source;
}

Status fill_random(std::span<std::uint8_t> out, const RandomSource& source) {
  std::size_t done = 0;
  while (done < out.size()) {
    if (!source.getrandom) break;
    ssize_t n = source.getrandom(out.data() + done, out.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n == 0) continue;
    // Saved at once, since building the error text could change errno.
    const int err = errno;
    if (err == EINTR) continue;
    if (err == ENOSYS || err == EPERM) break;
    return make_error(os_error("getrandom failed", err));
  }
  // Tells a full buffer from a break out of the loop. After a break, bytes already drawn are
  // overwritten: the fallback fills `out` from its start. An empty `out` succeeds without any
  // call.
  if (done == out.size()) return {};
  // The random call is not available: take all the bytes from the fallback file once the pool
  // is seeded.
  if (auto st = wait_until_seeded(source.readiness_path); !st) return st;
  return read_file_fully(source.fallback_path, out);
}

Result<std::string> page_key_generator(const RandomSource& source) {
  std::array<std::uint8_t, kPageKeyBytes> bytes{};
  if (auto st = fill_random(bytes, source); !st) return make_error(st.error());
  // Z85 turns 4 bytes into 5 characters, so 16 bytes give the 20 of kPageKeyLength.
  return z85_encode(bytes);
}

bool is_page_key(std::string_view text) {
  if (text.size() != kPageKeyLength) return false;
  // Checks the range only, not the Z85 alphabet. Bytes from 0x80 up fail either way: as negative
  // values where char is signed, by the second test where it is not.
  for (char c : text)
    if (c <= ' ' || c >= 0x7F) return false;
  return true;
}

}  // namespace wendro::page
