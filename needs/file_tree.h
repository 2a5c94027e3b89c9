// The ELF and PE files under a directory, as --needs DIR reads a tree (a
// container image's root): in name order, a directory's own entries before
// its symbolic links, each file and directory once however many paths reach it.
#pragma once

#include <string>
#include <vector>

namespace tarvix::needs {

struct TreeFiles {
    std::vector<std::string> files;
    // What could not be read, each a path and the reason: a directory that
    // cannot be listed, a symbolic link that loops or leads nowhere.
    std::vector<std::string> problems;
};

// Whether the file starts as an ELF or PE file does; false when it cannot
// be read.
bool looksLikeBinary(const std::string& path);

TreeFiles filesUnder(const std::string& directory);

}  // namespace tarvix::needs
