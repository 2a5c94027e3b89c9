// ELF32 (i386) and ELF64 (x86-64) executables, shared libraries and
// relocatable objects, little-endian, as the System V gABI lays them out.
#pragma once

#include "binary.h"

namespace tarvix::needs {

bool isElf(const Bytes& bytes);
bool readElf(const Bytes& bytes, Binary& binary, std::string& problem);
std::vector<std::string> elfSymbolsAt(const Bytes& bytes, const ElfSymbols& symbols,
                                      const std::vector<Location>& locations);

}  // namespace tarvix::needs
