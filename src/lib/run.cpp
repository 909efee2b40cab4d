/*
 * Assembles the application in a fixed order: builder, plug-ins, command handler, hooks, then the
 * context, which a thread with its own 8 MiB stack creates while the caller waits. Building and
 * running the application come last. A failed step prints a report and ends the process with
 * status 101.
 */
#include "src/lib/run.h"

#include <cstdlib>
#include <iostream>

#include "context/app_context.h"
#include "src/lib/dispatch_command.h"
#include "src/lib/named_thread.h"
#include "src/lib/plugins.h"
#include "src/lib/setup_main_window.h"
#include "wendro/app/app.h"

namespace kestrow {

namespace {
constexpr std::size_t kContextStackSize = 8 * 1024 * 1024;
constexpr const char* kContextThreadName = "generated wendro context creation";
}  // namespace

void fatal(const std::string& message, const std::string& error) {
  std::cerr << message;
  if (!error.empty()) std::cerr << ": " << error;
  std::cerr << std::endl;
  // `_Exit` runs no destructors or exit handlers, so the report is flushed before it.
  std::_Exit(101);
}

void run(RunHooks hooks) {
  auto builder = wendro::app::Builder::create();
  if (!builder)
    fatal("failed to draw the page key from the system's random source", builder.error());

  for (auto& plugin : make_plugins()) {
    auto added = builder->plugin(std::move(plugin));
    if (!added) fatal("valid plugin", added.error());
  }
  if (hooks.extra_commands) {
    builder->invoke_handler([extra = std::move(hooks.extra_commands)](
                                wendro::ipc::CommandCall& call, wendro::app::AppHandle& app) {
      // `||` stops at the first taker, so an extra command can replace one of the program's own
      // with the same name.
      return extra(call, app) || dispatch_command(call, app);
    });
  } else {
    builder->invoke_handler(dispatch_command);
  }
  builder->setup(setup_main_window);
  if (hooks.web_context) builder->web_context_hook(std::move(hooks.web_context));
  if (hooks.ready) builder->ready_hook(std::move(hooks.ready));
  builder->net_settings(std::move(hooks.net));

  BuiltinAssets asset_header = builtin_asset_header();
  auto context = run_on_named_thread<wendro::app::AppContext>(
      kContextThreadName, kContextStackSize,
      [asset_header] { return call_build_app_context(asset_header); });
  if (!context) {
    const ThreadFailure& failure = context.error_value();
    if (failure.kind == ThreadFailure::Kind::NotStarted)
      fatal("unable to create thread with 8MiB stack", failure.text);
    // The thread has already printed the failure's own text, so it is not repeated here.
    std::cerr << "the generated Wendro `Context` panicked during creation" << std::endl;
    std::_Exit(101);
  }

  // The hook must run before the next line, which moves the context away.
  if (hooks.context) hooks.context(*context);
  auto app = std::move(*builder).build(std::move(*context));
  if (!app) fatal(app.error());
  (*app)->run();
}

}  // namespace kestrow
