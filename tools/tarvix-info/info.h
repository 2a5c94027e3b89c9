// tarvix-info's work, callable in-process: the command line in, the report,
// JSON lines or dump out, and the exit status back.
#pragma once

#include <stdio.h>

#include <ostream>

namespace tarvix::info {

constexpr int done = 0;
constexpr int badInput = 1;
constexpr int badCommandLine = 2;

struct Console {
    std::ostream& out;
    std::ostream& err;
    // What --load - reads.
    FILE* in;
    // Whether to say on err why a probe waits for the clock.
    bool errIsTerminal;
    // The width the readable report wraps capability names to.
    int columns;
};

// Runs tarvix-info with these arguments (argv[0] the program) and returns its
// exit status. The replay seam answers as it chooses: one process may run it
// more than once.
int run(int argc, const char* const* argv, const Console& console);

}  // namespace tarvix::info
