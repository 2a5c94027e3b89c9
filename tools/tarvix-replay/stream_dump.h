// A dump that cannot be read twice (standard input, a FIFO, the pipe of a
// shell's <(...)): the launcher reads it once and keeps what it read in a
// private file, which the host opens instead.
#pragma once

#include <string>

#include "dump_reader.h"

namespace tarvix::replay {

// Whether the dump at this path is a regular file, which the host can open
// and read again for itself. "-", standard input, is not.
bool readableTwice(const char* path);

// Reads the processor from path ("-": standard input), keeping each byte
// read in a new file in TMPDIR (or /tmp), whose full path it gives. False,
// with the error and no file left behind, when the dump is damaged or the
// copy cannot be kept.
bool readIntoPrivateCopy(const char* path, std::string& copy, RecordedProcessor& processor,
                         DumpError& error);

}  // namespace tarvix::replay
