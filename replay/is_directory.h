// Whether a path names a directory: what a file argument must not be.
#pragma once

#include <sys/stat.h>

namespace tarvix::replay {

inline bool isDirectory(const char* path) {
    struct stat status;
    return stat(path, &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace tarvix::replay
