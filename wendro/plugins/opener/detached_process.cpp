/*
 * Runs a program through two forks and learns whether its exec worked. The caller finds the
 * program and builds the argument array; the intermediate child redirects the standard streams and
 * forks again; the grandchild starts a session and execs. An error in either child comes back as
 * an errno number through a close-on-exec pipe.
 */
#include "wendro/plugins/opener/detached_process.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "wendro/core/os_error.h"

namespace wendro::plugins {

namespace {

// Only async-signal-safe calls from here on in the children.
[[noreturn]] void report_and_exit(int pipe_fd, int err) {
  ssize_t ignored = ::write(pipe_fd, &err, sizeof err);
  (void)ignored;
  // _exit leaves out the exit handlers and buffered output copied from the parent, which would
  // otherwise run or appear twice.
  _exit(0);
}

}  // namespace

Status spawn_detached(const std::vector<std::string>& argv) {
  if (argv.empty()) return make_error(os_error_text(EINVAL));
  // Found before forking: the children must not allocate.
  gchar* found = g_find_program_in_path(argv[0].c_str());
  if (!found) return make_error(os_error_text(ENOENT));
  const std::string program(found);
  g_free(found);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  // The grandchild reports a failure through this pipe; a successful exec closes it.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return make_error(os_error_text(errno));

  const pid_t middle = ::fork();
  if (middle < 0) {
    const int err = errno;
    ::close(report[0]);
    ::close(report[1]);
    return make_error(os_error_text(err));
  }
  if (middle == 0) {
    ::close(report[0]);
    const int null_fd = ::open("/dev/null", O_RDWR);
    if (null_fd < 0) report_and_exit(report[1], errno);
    for (int fd = 0; fd < 3; ++fd)
      if (::dup2(null_fd, fd) < 0) report_and_exit(report[1], errno);
    // The copies made by dup2 stay open across exec. The original is closed only when it is not
    // itself one of 0 to 2.
    if (null_fd > 2) ::close(null_fd);
    const pid_t child = ::fork();
    if (child < 0) report_and_exit(report[1], errno);
    if (child > 0) _exit(0);  // the intermediate process ends at once
    if (::setsid() < 0) report_and_exit(report[1], errno);
    ::execv(program.c_str(), args.data());
    report_and_exit(report[1], errno);
  }

  ::close(report[1]);
  int status = 0;
  while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  int err = 0;
  ssize_t n;
  do {
    // Blocks until exec or exit has closed the last write end. Zero bytes mean the exec succeeded;
    // a whole int is the errno of the failed step.
    n = ::read(report[0], &err, sizeof err);
  } while (n < 0 && errno == EINTR);
  ::close(report[0]);
  if (n == static_cast<ssize_t>(sizeof err)) return make_error(os_error_text(err));
  return {};
}

}  // namespace wendro::plugins
