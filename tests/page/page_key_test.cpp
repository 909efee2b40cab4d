/*
 * Checks how page keys are made from random bytes: the random call is tried first, interrupted and
 * short results are continued, and an unavailable call gives way to a file. The tests replace the
 * system call through RandomSource and point its two paths at files in a temporary folder.
 */
#include "wendro/page/page_key.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "wendro/page/z85.h"

namespace wendro::page {
namespace {

bool all_in_alphabet(const std::string& key) {
  // An empty key would pass as well, so the length has to be checked separately.
  return key.find_first_not_of(kZ85Alphabet) == std::string::npos;
}

TEST(PageKey, SystemKeysAreTwentyZ85CharactersAndDiffer) {
  auto a = page_key_generator();
  auto b = page_key_generator();
  ASSERT_TRUE(a.ok()) << a.error();
  ASSERT_TRUE(b.ok()) << b.error();
  // Z85 turns 4 bytes into 5 characters, so 16 random bytes give a key of 20.
  EXPECT_EQ(a->size(), kPageKeyLength);
  EXPECT_TRUE(all_in_alphabet(*a));
  EXPECT_NE(*a, *b);
}

// A scripted random call: each step either fills `count` bytes with `byte` or fails with `err`.
struct Step {
  ssize_t count;
  int err;
  std::uint8_t byte;
};

RandomSource scripted(std::vector<Step> steps, int* calls) {
  RandomSource source;
  source.getrandom = [steps = std::move(steps), calls](void* buf, std::size_t size) -> ssize_t {
    // `calls` is also the index of the next step. A call beyond the script makes `at` throw, so a
    // surplus retry cannot go unnoticed.
    const Step& s = steps.at(static_cast<std::size_t>((*calls)++));
    if (s.count < 0) {
      errno = s.err;
      return -1;
    }
    const std::size_t n = std::min(size, static_cast<std::size_t>(s.count));
    std::memset(buf, s.byte, n);
    return static_cast<ssize_t>(n);
  };
  return source;
}

TEST(PageKey, RepeatsInterruptedCallsAndContinuesShortReads) {
  int calls = 0;
  // 5 + 11 = 16 bytes in four calls. Starting again at the front of the buffer after the short
  // read would overwrite the 0x11 bytes.
  auto source = scripted({{-1, EINTR, 0}, {5, 0, 0x11}, {-1, EINTR, 0}, {11, 0, 0x22}}, &calls);
  std::array<std::uint8_t, 16> bytes{};
  ASSERT_TRUE(fill_random(bytes, source).ok());
  EXPECT_EQ(calls, 4);
  for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(bytes[i], i < 5 ? 0x11 : 0x22) << i;
}

class FallbackFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(ready_) << "x";
    // Exactly 16 bytes, enough for one key. The temporary stream closes at the end of the
    // statement, so the content is written before a test reads it.
    std::ofstream(pool_) << std::string(16, '\x7f');
  }
  // A folder of its own: the tests of this fixture run in parallel processes.
  test::TempDir temp_{"page_key_"};
  // These paths come from `temp_`, which must stay declared above them because members are
  // initialised in declaration order.
  std::string dir_ = temp_.path();
  std::string ready_ = temp_.file("page_key_ready");
  std::string pool_ = temp_.file("page_key_pool");
};

TEST_F(FallbackFiles, UnavailableRandomCallFallsBackToTheFile) {
  // ENOSYS means the kernel lacks the call, EPERM that it is not permitted; neither is worth a
  // retry, and the script has no second step.
  for (int err : {ENOSYS, EPERM}) {
    int calls = 0;
    auto source = scripted({{-1, err, 0}}, &calls);
    source.readiness_path = ready_;
    source.fallback_path = pool_;
    std::array<std::uint8_t, 16> bytes{};
    ASSERT_TRUE(fill_random(bytes, source).ok()) << err;
    for (auto b : bytes) EXPECT_EQ(b, 0x7f);
  }
}

TEST_F(FallbackFiles, MissingRandomCallFallsBackAndOtherErrorsFail) {
  RandomSource absent;
  absent.readiness_path = ready_;
  absent.fallback_path = pool_;
  auto key = page_key_generator(absent);
  ASSERT_TRUE(key.ok()) << key.error();
  EXPECT_EQ(key->size(), kPageKeyLength);

  int calls = 0;
  // EFAULT does not mean the call is unavailable, so the key must fail even though both files are
  // usable.
  auto failing = scripted({{-1, EFAULT, 0}}, &calls);
  failing.readiness_path = ready_;
  failing.fallback_path = pool_;
  EXPECT_FALSE(page_key_generator(failing).ok());

  // The fallback file runs out before 16 bytes: an error, not a short key.
  std::ofstream(pool_, std::ios::trunc) << "short";
  EXPECT_FALSE(page_key_generator(absent).ok());
  absent.fallback_path = dir_ + "/does-not-exist";
  EXPECT_FALSE(page_key_generator(absent).ok());
}

}  // namespace
}  // namespace wendro::page
