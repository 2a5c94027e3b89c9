// Where tarvix-info reads and writes, so that a test can run it in-process.
#pragma once

#include <stdio.h>

#include <ostream>

namespace tarvix::info {

struct Console {
    std::ostream& out;
    std::ostream& err;
    // What --load - and --files-from - read.
    FILE* in;
    // Whether to say on err why a probe waits for the clock.
    bool errIsTerminal;
    // The width the readable report wraps names to.
    int columns;
};

}  // namespace tarvix::info
