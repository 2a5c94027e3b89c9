// What an x86 ELF or PE file's code needs of a processor: the features its
// instructions use, with the first of each, and the x86-64 level they imply
// beside the one the file declares.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "binary.h"
#include "detail.h"
#include "instruction_scan.h"

namespace tarvix::needs {

struct NamedUse {
    FeatureUse use;
    std::string symbol;  // empty where the file names none
};

struct NamedOlderUse {
    OlderEncodingUse use;
    std::string symbol;
};

struct FileNeeds {
    Format format = Format::elf64;
    Machine machine = Machine::x86_64;
    std::optional<detail::Level> declaredLevel;
    std::optional<detail::Level> level;  // implied by the required features
    std::vector<NamedUse> uses;  // in --detail's order
    std::vector<NamedOlderUse> olderEncodings;
    uint64_t dataBytes = 0;
    bool resolvers = false;
    std::vector<std::string> neededLibraries;  // DT_NEEDED, in order
    std::vector<std::string> searchPaths;      // DT_RUNPATH, else DT_RPATH, as written
    bool runpath = false;                      // the paths are DT_RUNPATH's

    // The features some required instruction needs; those only dispatched
    // code needs (unreached code needs neither).
    std::vector<FeatureId> features() const;
    std::vector<FeatureId> dispatchedFeatures() const;
};

// False, with the reason (a phrase to follow the file's name), when the
// bytes are not a readable x86 ELF or PE file. Large files are decoded on
// up to threads threads, with the one-thread result. With boundExports (as
// for mapCode), code the program cannot reach counts as unreached.
bool findNeeds(const Bytes& bytes, unsigned threads, FileNeeds& needs, std::string& problem,
               const std::vector<uint64_t>* boundExports = nullptr);
bool findNeeds(const std::string& path, unsigned threads, FileNeeds& needs, std::string& problem,
               const std::vector<uint64_t>* boundExports = nullptr);

}  // namespace tarvix::needs
