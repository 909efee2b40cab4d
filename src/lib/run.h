// The program's entry: assembles the application and runs it.
#pragma once

#include <functional>

#include "wendro/app/builder.h"

namespace kestrow {

// Extra hooks a test build of the program passes; the product passes none.
struct RunHooks {
  wendro::app::WebContextHook web_context;
  wendro::app::ReadyHook ready;
  // Commands of the test build, tried before the program's own.
  wendro::app::CommandDispatcher extra_commands;
  // The HTTP client's extra trust and address mapping of the test build.
  wendro::net::NetSettings net;
  // Changes the test build makes to the built context before the application is built
  // from it (more configured windows, say).
  std::function<void(wendro::app::AppContext&)> context;
};

// Never returns. Every start-up failure ends the process with status 101.
[[noreturn]] void run(RunHooks hooks = {});

// Writes the fatal report (`message`, and ": " with the error when there is one) on
// standard error and ends the process with status 101.
[[noreturn]] void fatal(const std::string& message, const std::string& error = {});

}  // namespace kestrow
