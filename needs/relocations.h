// The code addresses a linked ELF file's dynamic relocations hold: the
// pointers the loader fills in (function pointers, vtables, initializer
// arrays, the GOT) and the resolvers IRELATIVE relocations call, as the
// i386 and x86-64 psABIs define their relocation types.
#pragma once

#include <stdint.h>

#include <vector>

#include "binary.h"

namespace tarvix::needs {

struct RelocatedAddress {
    uint64_t address = 0;
    bool resolver = false;  // IRELATIVE: an IFUNC resolver, which the loader calls
};

// Every address they relocate to, in the order of the tables; not for an
// object file, whose relocations name places in sections not yet laid out.
std::vector<RelocatedAddress> readRelocatedAddresses(const Bytes& bytes, const ElfFile& elf,
                                                     Machine machine);

}  // namespace tarvix::needs
