// The shipped program's own operator new: an allocation that cannot be had, asked for by any
// code in the process, writes its size on standard error and ends the process at once.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/support/address_sanitizer.h"

namespace {

TEST(OutOfMemory, TheProgramEndsNamingTheSize) {
#ifdef KESTROW_ADDRESS_SANITIZER
  GTEST_SKIP() << "AddressSanitizer brings an allocator of its own";
#endif
  int err[2];
  ASSERT_EQ(pipe(err), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    dup2(err[1], STDERR_FILENO);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    setenv("LD_PRELOAD", KESTROW_ALLOCATION_PROBE, 1);
    execl(KESTROW_PRODUCT_PROGRAM, KESTROW_PRODUCT_PROGRAM, nullptr);
    _exit(127);
  }
  close(err[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = read(err[0], buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<std::size_t>(n));
  close(err[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status << ": " << text;
  EXPECT_EQ(WTERMSIG(status), SIGABRT);
  EXPECT_EQ(text, "memory allocation of 4611686018427387904 bytes failed\n");
}

}  // namespace
