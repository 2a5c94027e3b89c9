// Code that chooses one of several functions and stores it, as ld.so's
// elf_machine_runtime_setup stores _dl_runtime_resolve_xsavec, _xsave or
// _fxsave into the GOT: the addresses it takes (RIP-relative lea), followed
// through register moves and cmov and along forward branches, and the
// memory operands they are stored to.
#pragma once

#include <Zydis/Zydis.h>
#include <stdint.h>

#include <functional>
#include <vector>

namespace tarvix::needs {

// A stretch of one code range: [begin, end) as offsets in it.
struct Stretch {
    uint64_t begin = 0, end = 0;
};

// The addresses taken in the stretches (in address order, of one range
// whose bytes start at code and are loaded at address) that reach a memory
// operand which two or more different ones reach; only addresses for which
// isFunction holds are followed.
std::vector<uint64_t> storedAlternatives(const ZydisDecoder& decoder, const uint8_t* code, uint64_t size,
                                         uint64_t address, const std::vector<Stretch>& stretches,
                                         const std::function<bool(uint64_t)>& isFunction);

}  // namespace tarvix::needs
