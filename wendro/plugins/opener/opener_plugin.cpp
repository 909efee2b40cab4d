/*
 * Answers the page commands that open a URL, open a path or show items in their folder. The
 * handlers read their arguments at once, so a bad argument is rejected straight away, and leave
 * the slow work to a task that answers through its own copy of the resolver. The two open commands
 * build their scope inside the task from the call's grants and the global scope, test the target
 * against it, and only then start a program. Starting programs, probing for WSL and finding the
 * bus go through the functions in options_, which a caller can replace.
 */
#include "wendro/plugins/opener/opener_plugin.h"

#include <sys/stat.h>

#include <cerrno>

#include "wendro/acl/access_control.h"
#include "wendro/core/os_error.h"
#include "wendro/ipc/arguments.h"
#include "wendro/page/page_scripts.h"
#include "wendro/plugins/opener/detached_process.h"
#include "wendro/plugins/opener/opener_scope.h"
#include "wendro/plugins/opener/reveal_items.h"
#include "wendro/plugins/single_instance/bus_address.h"
#include "wendro/runtime/task_pool.h"

namespace wendro::plugins {

namespace {

// Longer URLs are refused like URLs outside the scope: a program argument is capped by the
// kernel at 128 KiB, and no desktop program is meant to take page text of that size.
constexpr std::size_t kMaxUrlLength = 32 * 1024;

// The call's command scope first, then the plug-in's global scope.
Result<acl::ScopeEntries<OpenerScopeEntry>> opener_scope(
    const std::vector<acl::CommandGrant>& grants, app::AppHandle& app) {
  const acl::EntryConverter<OpenerScopeEntry> convert = opener_scope_entry;
  auto command = app.access().command_scope_entries(grants, convert);
  // An error here fails the call instead of going on with a shorter scope, which might lack a deny
  // entry.
  if (!command) return make_error(command.error());
  auto global = app.access().global_scope_entries("opener", convert);
  if (!global) return make_error(global.error());
  // Both sources end up in one pair of lists, so a global deny entry also overrides an allow entry
  // of the command scope.
  acl::ScopeEntries<OpenerScopeEntry> joined = std::move(*command);
  for (auto& e : global->allow) joined.allow.push_back(std::move(e));
  for (auto& e : global->deny) joined.deny.push_back(std::move(e));
  return joined;
}

bool path_allowed(const acl::ScopeEntries<OpenerScopeEntry>& scope, const std::string& path,
                  const std::optional<std::string>& with) {
  // An entry counts only when its app equals the call's `with`, in the deny list as in the allow
  // list. An entry without a path pattern matches nothing here.
  auto matches = [&](const OpenerScopeEntry& e) {
    return e.path && e.app == with && e.path->matches(path, url::fs_scope_glob_options());
  };
  for (const auto& e : scope.deny)
    if (matches(e)) return false;
  for (const auto& e : scope.allow)
    if (matches(e)) return true;
  return false;
}

ipc::Answer to_answer(const Status& done) {
  return done ? ipc::Answer::value(nullptr) : ipc::Answer::error_text(done.error());
}

}  // namespace

// The bus address is a function, not a value, so the environment is read at each reveal and not
// when the plug-in is built.
OpenerPlugin::OpenerPlugin()
    : OpenerPlugin(Options{spawn_detached, WslProbe::read_system,
                           [] { return session_bus_address(BusEnvironment::current()); }}) {}

OpenerPlugin::OpenerPlugin(Options options) : options_(std::move(options)) {}

std::optional<std::string> OpenerPlugin::page_script() const {
  return std::string(page::opener_link_script());
}

bool OpenerPlugin::on_wsl() {
  // Tasks may get here at the same time; call_once lets one of them probe while the others wait,
  // and later calls reuse the answer.
  std::call_once(wsl_once_, [this] { wsl_ = is_wsl(options_.probe()); });
  return wsl_;
}

bool OpenerPlugin::handle(ipc::CommandCall& call, app::AppHandle& app) {
  if (call.command == "open_url") {
    open_url(call, app);
  } else if (call.command == "open_path") {
    open_path(call, app);
  } else if (call.command == "reveal_item_in_dir") {
    reveal_item_in_dir(call, app);
  } else {
    return false;
  }
  return true;
}

void OpenerPlugin::open_url(ipc::CommandCall& call, app::AppHandle& app) {
  auto url = ipc::required_arg<std::string>(call, "url");
  if (!url) return call.resolver.reject(url.error());
  auto with = ipc::optional_arg<std::string>(call, "with");
  if (!with) return call.resolver.reject(with.error());
  // The task may run after `call` is gone, so it owns copies of what it needs. It still refers to
  // the plug-in and `app`, which must outlive it.
  app.tasks().spawn([this, &app, grants = call.grants, resolver = call.resolver,
                     url = std::move(*url), with = std::move(*with)] {
    auto scope = opener_scope(grants, app);
    if (!scope) return resolver.reject(scope.error());
    // The length is tested first, so an overlong URL never reaches the pattern matching. One of
    // exactly 32768 bytes still passes this test.
    if (url.size() > kMaxUrlLength || !url_allowed(scope->allow, scope->deny, url, with))
      return resolver.reject(url_refusal_text(url, with));
    resolver.answer(to_answer(open_with_launchers(url, on_wsl(), options_.start)));
  });
}

void OpenerPlugin::open_path(ipc::CommandCall& call, app::AppHandle& app) {
  auto path = ipc::required_arg<std::string>(call, "path");
  if (!path) return call.resolver.reject(path.error());
  auto with = ipc::optional_arg<std::string>(call, "with");
  if (!with) return call.resolver.reject(with.error());
  app.tasks().spawn([this, &app, grants = call.grants, resolver = call.resolver,
                     path = std::move(*path), with = std::move(*with)] {
    auto scope = opener_scope(grants, app);
    if (!scope) return resolver.reject(scope.error());
    if (!path_allowed(*scope, path, with))
      return resolver.reject("Not allowed to open path " + path + (with ? " with " + *with : ""));
    struct stat st {};
    // A launcher counts as successful once it has started, so a missing path has to be found here
    // to be reported. Coming after the scope test, this gives a refused path the same answer
    // whether or not it exists.
    if (::stat(path.c_str(), &st) != 0) return resolver.reject(os_error_text(errno));
    // A named program opens the path itself; otherwise the desktop's default does.
    if (with) return resolver.answer(to_answer(options_.start({*with, path})));
    resolver.answer(to_answer(open_with_launchers(path, on_wsl(), options_.start)));
  });
}

void OpenerPlugin::reveal_item_in_dir(ipc::CommandCall& call, app::AppHandle& app) {
  auto paths = ipc::required_arg<std::vector<std::string>>(call, "paths");
  if (!paths) return call.resolver.reject(paths.error());
  // A file manager or portal may be slow to answer (or never): reveals share one worker.
  app.tasks().spawn_in_lane("reveal", [this, resolver = call.resolver, paths = std::move(*paths)] {
    resolver.answer(to_answer(reveal_items(paths, options_.bus_address())));
  });
}

}  // namespace wendro::plugins
