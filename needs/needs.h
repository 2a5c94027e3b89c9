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

struct FileNeeds {
    Format format = Format::elf64;
    Machine machine = Machine::x86_64;
    std::optional<detail::Level> declaredLevel;
    std::optional<detail::Level> level;
    std::vector<NamedUse> uses;  // in --detail's order

    std::vector<FeatureId> features() const;
};

// False, with the reason (a phrase to follow the file's name), when the
// bytes are not a readable x86 ELF or PE file.
bool findNeeds(const Bytes& bytes, FileNeeds& needs, std::string& problem);
bool findNeeds(const std::string& path, FileNeeds& needs, std::string& problem);

}  // namespace tarvix::needs
