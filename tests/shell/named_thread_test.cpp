/*
 * Runs functions on a named thread and checks the three ways that can end: a value handed back, an
 * exception turned into a reported failure, and a thread the system refuses to start. A failed
 * allocation is a fourth case that does not come back at all, because it ends the process. The
 * last two are tried in child processes, so that neither the memory limit nor the abort touches
 * the test program.
 */
#include "src/lib/named_thread.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>

#include "tests/support/address_sanitizer.h"

namespace {

std::string current_thread_name() {
  char name[32] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

TEST(NamedThread, RunsTheBodyWithItsNameAndStack) {
  auto result = kestrow::run_on_named_thread<std::pair<std::string, size_t>>(
      "generated wendro context creation", 8 * 1024 * 1024, [] {
        pthread_attr_t attr;
        pthread_getattr_np(pthread_self(), &attr);
        size_t size = 0;
        pthread_attr_getstacksize(&attr, &size);
        pthread_attr_destroy(&attr);
        return std::make_pair(current_thread_name(), size);
      });
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result->first, "generated wendr");  // the kernel keeps 15 bytes
  // At least, not exactly: the thread library may give more stack than was asked for.
  EXPECT_GE(result->second, 8u * 1024 * 1024);
}

TEST(NamedThread, FailureIsReportedNamingTheThreadAndHandedBack) {
  testing::internal::CaptureStderr();
  int calls = 0;
  auto result =
      kestrow::run_on_named_thread<int>("generated wendro context creation", 1 << 20, [&]() -> int {
        ++calls;
        throw std::runtime_error("built-in constant did not parse");
      });
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_FALSE(result.ok());
  // The body is not tried again after it throws.
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(result.error_value().kind, kestrow::ThreadFailure::Kind::Panicked);
  EXPECT_NE(err.find("thread 'generated wendro context creation' panicked"), std::string::npos)
      << err;
  EXPECT_NE(err.find("built-in constant did not parse"), std::string::npos) << err;
}

// AddressSanitizer (scripts/test.sh's sanitizer build) reserves far more address space
// than the limit this test sets.
TEST(NamedThread, RefusedThreadIsReportedWithTheSystemError) {
#ifdef KESTROW_ADDRESS_SANITIZER
  GTEST_SKIP() << "AddressSanitizer needs more address space than the limit set here";
#endif
  // A child with a tiny address-space limit cannot map an 8 MiB stack.
  int pipefd[2];
  ASSERT_EQ(pipe(pipefd), 0);
  pid_t pid = fork();
  if (pid == 0) {
    // The child may map 64 MiB in all while the thread below asks for 512 MiB of stack, so
    // creating it has to fail.
    rlimit limit{64 << 20, 64 << 20};
    setrlimit(RLIMIT_AS, &limit);
    auto result = kestrow::run_on_named_thread<int>("t", size_t{512} << 20, [] { return 1; });
    std::string text = result.ok() ? "started" : result.error();
    // A thread that did start gives -1 and the text "-1:started", which fails the parent's check
    // for "0:".
    int kind = result.ok() ? -1 : static_cast<int>(result.error_value().kind);
    text = std::to_string(kind) + ":" + text;
    (void)!write(pipefd[1], text.data(), text.size());
    // Leaves without running exit handlers or the rest of the test program in the forked copy.
    _exit(0);
  }
  // With its own write end closed, the parent's read returns at once if the child dies without
  // writing.
  close(pipefd[1]);
  char buf[256] = {};
  (void)!read(pipefd[0], buf, sizeof buf - 1);
  close(pipefd[0]);
  waitpid(pid, nullptr, 0);
  std::string text = buf;
  EXPECT_EQ(text.substr(0, 2), "0:") << text;  // NotStarted
  EXPECT_NE(text.find("(os error "), std::string::npos) << text;
}

}  // namespace

namespace {

// An allocation that fails inside the context build is no build failure: the process ends at
// once with a message naming the size (the program's operator new is linked into this test).
TEST(NamedThreadDeathTest, AllocationFailureEndsTheProcessNamingTheSize) {
  // The threadsafe style starts the test program afresh for the child instead of only forking it
  // in its present state.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        auto result = kestrow::run_on_named_thread<int>(
            "generated wendro context creation", 8 * 1024 * 1024, []() -> int {
              // The value is 2 to the power of 62, the 4611686018427387904 expected in the
              // message; volatile keeps the compiler from treating it as a known constant.
              volatile std::size_t huge = std::size_t{1} << 62;
              void* p = ::operator new(huge);
              ::operator delete(p);
              return 0;
            });
        std::fprintf(stderr, "came back: %d\n", result.ok());
        std::exit(0);
      },
      testing::KilledBySignal(SIGABRT), "memory allocation of 4611686018427387904 bytes failed");
}

}  // namespace
