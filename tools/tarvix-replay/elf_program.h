// What tarvix-replay reads of the program a command runs: its ELF program
// headers and dynamic section, as the loader will use them.
#pragma once

#include <string>
#include <vector>

namespace tarvix::replay {

// The file execvp would run for a command (searched on PATH when it names
// no folder), or empty.
std::string programOf(const char* command);

struct ElfObject {
    bool elf = false;         // a little-endian ELF file
    bool ownClass = false;    // of this program's class, 32- or 64-bit
    bool interpreter = false; // PT_INTERP: the dynamic loader starts it
    bool hasRpath = false;
    bool hasRunpath = false;
    std::vector<std::string> needed;
    std::vector<std::string> rpath;    // DT_RPATH's folders, $ORIGIN as written
    std::vector<std::string> runpath;  // DT_RUNPATH's
};

// The object at path; false when it cannot be opened or read. A file that
// is no ELF file, or not of this program's class, reads as such, with no
// more than that.
bool readElfObject(const std::string& path, ElfObject& object);

}  // namespace tarvix::replay
