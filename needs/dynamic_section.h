// What an ELF file's dynamic section (SHT_DYNAMIC) asks of the loader: the
// libraries it needs and where to look for them (gABI, "Dynamic Section").
#pragma once

#include <string>
#include <vector>

#include "binary.h"

namespace tarvix::needs {

struct DynamicSection {
    std::vector<std::string> needed;  // DT_NEEDED, in order
    std::vector<std::string> runpath; // DT_RUNPATH, split at ':'
    std::vector<std::string> rpath;   // DT_RPATH, split at ':'
};

// The parts of a list between separators, empty ones left out: the
// directories of DT_RUNPATH, the components of a path.
std::vector<std::string> nonEmptyParts(const std::string& text, char separator);

// Entries whose names do not lie in the file's string table are skipped.
DynamicSection readDynamicSection(const Bytes& bytes, const ElfFile& elf);

}  // namespace tarvix::needs
