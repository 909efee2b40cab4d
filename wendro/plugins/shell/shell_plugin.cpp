/*
 * Runs scoped programs for pages and hands links to the desktop. Arguments are parsed in the
 * handler, while scope checks and process work run in a task. A collected run answers once with
 * the whole output; a streamed one answers with the process id and then reports through its
 * channel from detached threads. Streamed children are entered in a table under a mutex, which the
 * stdin, kill and exit paths use to find them, until their streaming thread has reaped them.
 */
#include "wendro/plugins/shell/shell_plugin.h"

#include <fcntl.h>
#include <glib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "wendro/acl/access_control.h"
#include "wendro/core/handle.h"
#include "wendro/core/os_error.h"
#include "wendro/ipc/arguments.h"
#include "wendro/page/page_scripts.h"
#include "wendro/plugins/opener/detached_process.h"
#include "wendro/plugins/opener/wsl.h"
#include "wendro/plugins/shell/shell_scope.h"
#include "wendro/runtime/task_pool.h"

namespace wendro::plugins {

// The spawned children by process id, with the write end of their standard input.
struct ShellPlugin::Children {
  // Guards `stdin_fds`. The table owns its descriptors, and an entry goes away under this lock
  // together with the close of its descriptor. Children of `execute` are not entered.
  std::mutex mutex;
  std::map<pid_t, int> stdin_fds;
};

namespace {

struct RunOptions {
  std::optional<std::string> cwd;
  std::map<std::string, std::string> env;
};

// Lenient on content: options that are absent or no object give the defaults, and members of
// another type are skipped. With env {"A": "1", "B": 2} just A is set.
Result<RunOptions> read_options(const ipc::CommandCall& call) {
  auto options = ipc::optional_arg<nlohmann::json>(call, "options");
  if (!options) return make_error(options.error());
  RunOptions out;
  if (!*options || !(*options)->is_object()) return out;
  const auto& o = **options;
  if (auto cwd = o.find("cwd"); cwd != o.end() && cwd->is_string())
    out.cwd = cwd->get<std::string>();
  if (auto env = o.find("env"); env != o.end() && env->is_object())
    for (const auto& [k, v] : env->items())
      if (v.is_string()) out.env[k] = v.get<std::string>();
  return out;
}

// Programs may print any bytes, but the JSON library refuses to serialise invalid UTF-8, so bad
// sequences are replaced first.
std::string as_text(const std::string& bytes) {
  GCharPtr valid(g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size())));
  return valid.get();
}

// An exit with 3 gives code 3 and a null signal; a death by SIGKILL gives a null code and signal
// 9.
nlohmann::json exit_payload(int status) {
  nlohmann::json p = {{"code", nullptr}, {"signal", nullptr}};
  if (WIFEXITED(status)) p["code"] = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) p["signal"] = WTERMSIG(status);
  return p;
}

// Starts `line` with pipes for its three streams.
struct Started {
  // The receiver has to close the three descriptors and wait for the pid. `in` is the write end of
  // the child's input; `out` and `err` are the read ends of its output.
  pid_t pid = -1;
  int in = -1, out = -1, err = -1;
};
Result<Started> start_with_pipes(const std::vector<std::string>& line, const RunOptions& options) {
  // The pointers borrow from `line`, which must stay unchanged until the spawn returns.
  std::vector<char*> argv;
  for (const auto& a : line) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  gchar** envp = g_get_environ();
  // g_environ_setenv may move the array, so ownership is taken after the last change. Page values
  // replace inherited ones of the same name.
  for (const auto& [k, v] : options.env) envp = g_environ_setenv(envp, k.c_str(), v.c_str(), TRUE);
  CHandle<gchar*, g_strfreev> env_owner(envp);
  Started s;
  GError* error = nullptr;
  // Without G_SPAWN_DO_NOT_REAP_CHILD GLib would reap the child itself, and wait_for could not get
  // its status. G_SPAWN_SEARCH_PATH lets `line` start with a bare program name.
  if (!g_spawn_async_with_pipes(
          options.cwd ? options.cwd->c_str() : nullptr, argv.data(), envp,
          static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr,
          nullptr, &s.pid, &s.in, &s.out, &s.err, &error)) {
    GErrorPtr owner(error);
    return make_error(error->message);
  }
  return s;
}

// Takes ownership of `fd` and reads until the writers have closed their ends; a read error other
// than EINTR also ends the text.
std::string read_all(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

// Sends each line of `fd` (without its line feed) as an event of `kind`.
void stream_lines(int fd, const ipc::PageChannel& channel, const char* kind) {
  // Keeps an unfinished line between reads: "ab\nc" followed by "d\n" sends "ab", then "cd".
  // Converting whole lines also keeps a multi-byte character intact when a read splits it.
  std::string pending;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(buffer, static_cast<std::size_t>(n));
    for (std::size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
      (void)channel.send({{"event", kind}, {"payload", as_text(pending.substr(0, nl))}});
      pending.erase(0, nl + 1);
    }
  }
  // The last line may lack its line feed.
  if (!pending.empty()) (void)channel.send({{"event", kind}, {"payload", as_text(pending)}});
  ::close(fd);
}

// Blocks until the child ends and reaps it, starting over when a signal interrupts the wait.
int wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

}  // namespace

ShellPlugin::ShellPlugin(Starter start)
    : start_(std::move(start)), children_(std::make_shared<Children>()) {}
ShellPlugin::ShellPlugin() : ShellPlugin(spawn_detached) {}
ShellPlugin::~ShellPlugin() = default;

std::optional<std::string> ShellPlugin::page_script() const {
  return std::string(page::shell_link_script());
}

// False means that the command name is unknown here. A known command returns true even when it was
// rejected, as the resolver carries the outcome.
bool ShellPlugin::handle(ipc::CommandCall& call, app::AppHandle& app) {
  if (call.command == "execute")
    execute(call, app, false);
  else if (call.command == "spawn")
    execute(call, app, true);
  else if (call.command == "stdin_write")
    stdin_write(call);
  else if (call.command == "kill")
    kill(call);
  else if (call.command == "open")
    open(call, app);
  else
    return false;
  return true;
}

// Bad arguments are rejected here, before a task starts. `stream` tells `spawn` from `execute`,
// and only `spawn` needs "onEvent".
void ShellPlugin::execute(ipc::CommandCall& call, app::AppHandle& app, bool stream) {
  auto program = ipc::required_arg<std::string>(call, "program");
  if (!program) return call.resolver.reject(program.error());
  auto args = ipc::optional_arg<std::vector<std::string>>(call, "args");
  if (!args) return call.resolver.reject(args.error());
  auto options = read_options(call);
  if (!options) return call.resolver.reject(options.error());
  std::optional<ipc::PageChannel> channel;
  if (stream) {
    auto on_event = ipc::required_arg<ipc::PageChannel>(call, "onEvent");
    if (!on_event) return call.resolver.reject(on_event.error());
    channel = std::move(*on_event);
  }
  // `call` is a reference, so the task takes copies of what it needs. Sharing `children` keeps the
  // table alive for the detached threads even if the plug-in is destroyed first. `app` is held by
  // reference and must outlive the task.
  app.tasks().spawn([&app, children = children_, grants = call.grants, resolver = call.resolver,
                     program = std::move(*program),
                     args = args->value_or(std::vector<std::string>{}),
                     options = std::move(*options), channel = std::move(channel)] {
    const acl::EntryConverter<ShellScopeEntry> convert = shell_scope_entry;
    auto command = app.access().command_scope_entries(grants, convert);
    if (!command) return resolver.reject(command.error());
    auto global = app.access().global_scope_entries("shell", convert);
    if (!global) return resolver.reject(global.error());
    std::vector<ShellScopeEntry> allow = command->allow, deny = command->deny;
    // Global entries go behind the command's own. The first fitting allow entry wins, so the
    // command's entry decides which program runs when both lists use the same name.
    allow.insert(allow.end(), global->allow.begin(), global->allow.end());
    deny.insert(deny.end(), global->deny.begin(), global->deny.end());
    auto line = shell_command_line(allow, deny, program, args);
    if (!line) return resolver.reject(line.error());
    auto started = start_with_pipes(*line, options);
    if (!started) return resolver.reject(started.error());
    const Started s = *started;
    if (!channel) {
      ::close(s.in);
      std::string err;
      // Both pipes are drained at once. Were stdout read to its end first, a child blocked on a
      // full stderr pipe would never finish, and neither would this task.
      std::thread err_reader([&] { err = read_all(s.err); });
      std::string out = read_all(s.out);
      err_reader.join();
      nlohmann::json answer = exit_payload(wait_for(s.pid));
      answer["stdout"] = as_text(out);
      answer["stderr"] = as_text(err);
      return resolver.resolve(std::move(answer));
    }
    {
      // The entry must exist before the page learns the pid, or a prompt `stdin_write` or `kill`
      // would be refused.
      std::lock_guard lock(children->mutex);
      children->stdin_fds[s.pid] = s.in;
    }
    resolver.resolve(s.pid);
    // Output and the end travel through the channel, from threads of their own.
    std::thread([children, s, channel = *channel] {
      std::thread err_reader(stream_lines, s.err, channel, "Stderr");
      stream_lines(s.out, channel, "Stdout");
      // Joining here puts "Terminated" after the last line of both streams. Lines of stdout and
      // stderr have no fixed order between them.
      err_reader.join();
      const int status = wait_for(s.pid);
      {
        // Closing under the lock keeps `stdin_write` from using a descriptor number that has since
        // been given to another file. After this the pid is refused as not running.
        std::lock_guard lock(children->mutex);
        if (auto it = children->stdin_fds.find(s.pid); it != children->stdin_fds.end()) {
          ::close(it->second);
          children->stdin_fds.erase(it);
        }
      }
      (void)channel.send({{"event", "Terminated"}, {"payload", exit_payload(status)}});
    }).detach();
  });
}

void ShellPlugin::stdin_write(ipc::CommandCall& call) {
  auto pid = ipc::required_arg<std::int32_t>(call, "pid");
  if (!pid) return call.resolver.reject(pid.error());
  auto buffer = ipc::required_arg<nlohmann::json>(call, "buffer");
  if (!buffer) return call.resolver.reject(buffer.error());
  std::string bytes;
  if (buffer->is_string()) {
    // A string is written as its UTF-8 bytes; an array is read again below as numbers that each
    // stand for one byte.
    bytes = buffer->get<std::string>();
  } else if (buffer->is_array()) {
    auto numbers = ipc::required_arg<std::vector<std::uint8_t>>(call, "buffer");
    if (!numbers) return call.resolver.reject(numbers.error());
    bytes.assign(numbers->begin(), numbers->end());
  } else {
    return call.resolver.reject("invalid args `buffer` for command `stdin_write`: " +
                                ipc::invalid_type_text(*buffer, "a string or a byte array"));
  }
  // Held through the whole write, so the streaming thread cannot close the descriptor halfway.
  std::lock_guard lock(children_->mutex);
  auto it = children_->stdin_fds.find(*pid);
  if (it == children_->stdin_fds.end())
    return call.resolver.reject("no running child process with pid " + std::to_string(*pid));
  std::size_t done = 0;
  // A pipe may take part of the data: if 4 of 10 bytes go in, the next round writes the remaining
  // 6 from offset 4. An empty buffer skips the loop and succeeds.
  while (done < bytes.size()) {
    const ssize_t n = ::write(it->second, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A result of 0 sets no errno, so it is reported as EPIPE instead of being retried for ever.
    if (n <= 0) return call.resolver.reject(os_error_text(n < 0 ? errno : EPIPE));
    done += static_cast<std::size_t>(n);
  }
  call.resolver.resolve(nullptr);
}

void ShellPlugin::kill(ipc::CommandCall& call) {
  auto cmd = ipc::required_arg<std::string>(call, "cmd");
  if (!cmd) return call.resolver.reject(cmd.error());
  auto pid = ipc::required_arg<std::int32_t>(call, "pid");
  if (!pid) return call.resolver.reject(pid.error());
  if (*cmd != "killChild") return call.resolver.reject("unknown kill command " + *cmd);
  std::lock_guard lock(children_->mutex);
  // Only children this plug-in started and that still run: never an arbitrary process.
  if (!children_->stdin_fds.count(*pid))
    return call.resolver.reject("no running child process with pid " + std::to_string(*pid));
  // The entry stays in the table; the streaming thread removes it once the child is reaped.
  if (::kill(*pid, SIGKILL) != 0) return call.resolver.reject(os_error_text(errno));
  call.resolver.resolve(nullptr);
}

void ShellPlugin::open(ipc::CommandCall& call, app::AppHandle& app) {
  auto path = ipc::required_arg<std::string>(call, "path");
  if (!path) return call.resolver.reject(path.error());
  auto with = ipc::optional_arg<std::string>(call, "with");
  if (!with) return call.resolver.reject(with.error());
  // Web, mail and phone links only, each opened by the desktop's default program.
  static constexpr std::string_view kProtocols[] = {"http://", "https://", "mailto:", "tel:"};
  // Naming any program refuses the call, whatever the link is.
  bool allowed = !*with;
  if (allowed) {
    allowed = false;
    for (auto p : kProtocols) allowed = allowed || path->starts_with(p);
  }
  if (!allowed)
    return call.resolver.reject("Not allowed to open " + *path + (*with ? " with " + **with : ""));
  // The task uses `this` for the launcher and the cached WSL answer, so the plug-in must outlive
  // it.
  app.tasks().spawn([this, resolver = call.resolver, path = std::move(*path)] {
    // Concurrent opens share one probe of the system; later ones reuse `wsl_`.
    std::call_once(wsl_once_, [this] { wsl_ = is_wsl(WslProbe::read_system()); });
    auto done = open_with_launchers(path, wsl_, start_);
    resolver.answer(done ? ipc::Answer::value(nullptr) : ipc::Answer::error_text(done.error()));
  });
}

// Sends the signal and does not wait. Reaping and closing stay with the streaming threads, so the
// table is left as it is.
void ShellPlugin::on_exit() {
  std::lock_guard lock(children_->mutex);
  for (const auto& [pid, fd] : children_->stdin_fds) ::kill(pid, SIGKILL);
}

}  // namespace wendro::plugins
