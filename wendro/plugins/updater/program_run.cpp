#include "wendro/plugins/updater/program_run.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "wendro/core/fd.h"
#include "wendro/plugins/updater/os_error.h"
#include "wendro/plugins/updater/secret_text.h"

extern char** environ;

namespace wendro::plugins::updater {

namespace {

struct Pipe {
  Fd read, write;
};

Result<Pipe> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return os_error(errno);
  return Pipe{Fd(fds[0]), Fd(fds[1])};
}

class SpawnActions {
 public:
  SpawnActions() { posix_spawn_file_actions_init(&actions_); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

Result<int> wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return os_error(errno);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Writes `input` to `to` and closes it, while reading and dropping both outputs until they
// end. A write to a program that has closed its input fails with the system's text (EPIPE),
// without the signal that would otherwise end this process.
Status feed_and_drain(Fd& to, Fd& out, Fd& err, std::string_view input) {
  sigset_t sigpipe, old;
  sigemptyset(&sigpipe);
  sigaddset(&sigpipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &sigpipe, &old);
  std::size_t written = 0;
  int write_errno = 0;
  if (input.empty()) to.reset();
  std::array<char, 4096> buffer{};
  while (to.get() >= 0 || out.get() >= 0 || err.get() >= 0) {
    std::array<pollfd, 3> polls{
        {{to.get(), POLLOUT, 0}, {out.get(), POLLIN, 0}, {err.get(), POLLIN, 0}}};
    if (::poll(polls.data(), polls.size(), -1) < 0) {
      if (errno == EINTR) continue;
      write_errno = write_errno ? write_errno : errno;
      break;
    }
    if (to.get() >= 0 && polls[0].revents) {
      const ssize_t n = ::write(to.get(), input.data() + written, input.size() - written);
      if (n > 0)
        written += static_cast<std::size_t>(n);
      else if (n < 0 && errno != EINTR && errno != EAGAIN)
        write_errno = errno;
      if (written >= input.size() || write_errno) to.reset();
    }
    for (std::size_t k = 1; k <= 2; ++k) {
      Fd& fd = k == 1 ? out : err;
      if (fd.get() < 0 || !polls[k].revents) continue;
      const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
      if (n > 0 || (n < 0 && errno == EINTR)) continue;
      fd.reset();
    }
  }
  if (write_errno == EPIPE) {
    // Take the signal the failed write raised off this thread's pending set.
    timespec zero{0, 0};
    while (sigtimedwait(&sigpipe, nullptr, &zero) == SIGPIPE) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (write_errno) return os_error(write_errno);
  return {};
}

}  // namespace

Result<ProgramExit> run_program(const std::string& program, const std::vector<std::string>& args,
                                ProgramStreams streams, std::string_view input) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  SpawnActions actions;
  Pipe in, out, err;
  if (streams != ProgramStreams::Inherit) {
    auto o = make_pipe();
    if (!o) return make_error(o.error());
    out = std::move(*o);
    posix_spawn_file_actions_adddup2(actions.get(), out.write.get(), STDOUT_FILENO);
    if (streams == ProgramStreams::CaptureOutput) {
      posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
      posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    } else {
      auto i = make_pipe();
      if (!i) return make_error(i.error());
      in = std::move(*i);
      auto e = make_pipe();
      if (!e) return make_error(e.error());
      err = std::move(*e);
      posix_spawn_file_actions_adddup2(actions.get(), in.read.get(), STDIN_FILENO);
      posix_spawn_file_actions_adddup2(actions.get(), err.write.get(), STDERR_FILENO);
    }
  }

  pid_t pid = 0;
  const int spawned =
      ::posix_spawnp(&pid, program.c_str(), actions.get(), nullptr, argv.data(), environ);
  if (spawned != 0) return os_error(spawned);
  // The child has its copies; close ours so that end-of-file arrives.
  in.read.reset();
  out.write.reset();
  err.write.reset();

  ProgramExit result;
  Status fed;
  if (streams == ProgramStreams::FeedInput) {
    fed = feed_and_drain(in.write, out.read, err.read, input);
  } else if (streams == ProgramStreams::CaptureOutput) {
    std::array<char, 4096> buffer{};
    // On the heap from the start: a short text kept inside the string object itself would
    // be copied, not handed over, each time the result moves.
    result.output.reserve(buffer.size());
    for (;;) {
      const ssize_t n = ::read(out.read.get(), buffer.data(), buffer.size());
      if (n > 0) {
        std::string& output = result.output;
        const std::size_t need = output.size() + static_cast<std::size_t>(n);
        if (need > output.capacity()) {
          // Grown by hand, so that the old buffer is wiped rather than freed with its bytes.
          std::string larger;
          larger.reserve(std::max(need, 2 * output.capacity()));
          larger.append(output);
          wipe_text(output);
          output.swap(larger);
        }
        output.append(buffer.data(), static_cast<std::size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      break;
    }
    explicit_bzero(buffer.data(), buffer.size());
  }
  auto status = wait_for(pid);
  if (!status) return make_error(status.error());
  if (!fed) return make_error(fed.error());
  result.status = *status;
  return result;
}

}  // namespace wendro::plugins::updater
