// Writing a file so that it holds either its old content or all of the new.
#pragma once

#include <string>

namespace tarvix::info {

// Replaces the file at path with contents: they go to a temporary file
// beside it, are flushed to the disk, and only then is that renamed over the
// file (which keeps its permissions). A device or other file that is not a
// regular one (/dev/full, a FIFO, NUL) is written directly. On failure gives
// false with the system's reason ("No space left on device"); a regular file
// is then as it was and no temporary file is left.
bool writeFileAtomically(const std::string& path, const std::string& contents,
                         std::string& reason);

}  // namespace tarvix::info
