// The symbols an ELF file's dynamic symbol table (.dynsym) defines for other
// files and those it takes from them, with the symbol versions of GNU's
// .gnu.version, .gnu.version_d and .gnu.version_r (the LSB's "Symbol
// Versioning"): what the loader binds by name and version.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "binary.h"

namespace tarvix::needs {

struct DynamicSymbol {
    std::string name;
    std::string version;  // empty: unversioned, or the file's base version
    uint64_t address = 0;  // a definition's value
};

struct DynamicSymbols {
    std::vector<DynamicSymbol> definitions;  // defined globals and weaks others can bind to
    // Undefined ones, and defined ones that the file's relocations name:
    // the loader binds those too in load order (ld.so's own references to
    // _dl_catch_error bind to libc.so.6's)
    std::vector<DynamicSymbol> references;
    bool versioned = false;                  // the file has .gnu.version
};

// Entries, names or versions that do not lie in the file are left out.
DynamicSymbols readDynamicSymbols(const Bytes& bytes, const ElfFile& elf);

}  // namespace tarvix::needs
