// Which definitions of a program and its libraries the loader binds some
// reference to: each undefined symbol of each file, by name and version, to
// the first file in load order that defines it (glibc's lookup without
// LD_DYNAMIC_WEAK, and the program first).
#pragma once

#include <stdint.h>

#include <vector>

#include "dynamic_symbols.h"

namespace tarvix::needs {

// For each file, in the order given, the addresses of its definitions that
// some file's reference binds to, and those the loader looks up by name.
std::vector<std::vector<uint64_t>> boundDefinitions(const std::vector<const DynamicSymbols*>& loadOrder);

}  // namespace tarvix::needs
