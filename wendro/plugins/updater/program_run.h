// Starting an external program by name (looked up on PATH), its arguments as separate
// words and no shell in between, and waiting for it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "wendro/core/result.h"

namespace wendro::plugins::updater {

struct ProgramExit {
  int status = -1;     // exit status; -1 when ended by a signal
  std::string output;  // standard output, when captured
  bool success() const { return status == 0; }
};

enum class ProgramStreams {
  // The program shares this process's standard input, output and error.
  Inherit,
  // Standard input reads nothing; standard output is captured, standard error discarded.
  CaptureOutput,
  // Standard input, output and error are pipes: `input` is written and the input closed;
  // nothing of it is copied on the way (it may be a password);
  // output and error are read (and dropped) while the program runs, so it never blocks on
  // a full pipe.
  FeedInput,
};

// Runs `program` with `args` and waits. The error is the system's text when the program
// cannot be started (not found, not executable) or a pipe fails. The captured output may be
// a password: the buffers it passed through on the way are wiped.
Result<ProgramExit> run_program(const std::string& program, const std::vector<std::string>& args,
                                ProgramStreams streams, std::string_view input = {});

}  // namespace wendro::plugins::updater
