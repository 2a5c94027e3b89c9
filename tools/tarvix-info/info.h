// tarvix-info's work, callable in-process: the command line in, the report,
// JSON lines or dump out, and the exit status back.
#pragma once

#include "console.h"
#include "exit_status.h"

namespace tarvix::info {

constexpr int done = exitDone;
constexpr int badInput = exitBadInput;
constexpr int badCommandLine = exitBadCommandLine;

// Runs tarvix-info with these arguments (argv[0] the program) and returns its
// exit status. The replay seam answers as it chooses: one process may run it
// more than once.
int run(int argc, const char* const* argv, const Console& console);

}  // namespace tarvix::info
