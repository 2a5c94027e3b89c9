// The functions an ELF file's symbol tables (.symtab and .dynsym) name,
// with their sizes, and the labels without a type that hand-written
// assembly leaves in its code.
#pragma once

#include <stdint.h>

#include <vector>

#include "binary.h"

namespace tarvix::needs {

struct CodeSymbol {
    uint64_t address = 0;  // in its section for an object file
    uint64_t size = 0;     // 0: its extent is not known
    uint32_t section = 0;
    bool function = false;  // STT_FUNC or STT_GNU_IFUNC, not a bare label
    bool indirect = false;  // STT_GNU_IFUNC: the address is its resolver's
    bool exported = false;  // a defined global of .dynsym that others can call
};

// The symbols that lie in executable sections, both tables' (a function
// may be in both). Entries that do not fit in the file are left unread.
std::vector<CodeSymbol> readCodeSymbols(const Bytes& bytes, const ElfFile& elf);

}  // namespace tarvix::needs
