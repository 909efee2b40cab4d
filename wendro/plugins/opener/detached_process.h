// Starting a desktop program that outlives the request: detached from this process.
#pragma once

#include <string>
#include <vector>

#include "wendro/core/result.h"

namespace wendro::plugins {

// Starts `argv` (argv[0] found through PATH) with standard input, output and error on the
// null device, in a new session, as the child of a short-lived intermediate process that
// this call reaps at once; the program itself is never waited on and leaves no zombie.
// Returns once the program has been run (its exec succeeded), or the error of the step that
// failed: finding the program ("No such file or directory (os error 2)"), forking, starting
// the session or running it.
Status spawn_detached(const std::vector<std::string>& argv);

}  // namespace wendro::plugins
