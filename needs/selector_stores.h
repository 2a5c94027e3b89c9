// Code that chooses one of several functions and stores it, as ld.so's
// elf_machine_runtime_setup stores _dl_runtime_resolve_xsavec or _xsave
// into the GOT: the addresses it takes (RIP-relative lea), followed through
// register moves, cmov and forward branches, that meet in one register
// which is stored to memory. Stores of one address each to the same place,
// one after another (the tables of methods of x264, FFmpeg and dav1d, each
// entry overwritten by a better variant), are no choice of one.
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
// whose bytes start at code and are loaded at address) that a register
// holding two or more of them stores to memory, each store's sorted; only
// addresses for which isFunction holds are followed.
std::vector<std::vector<uint64_t>> storedAlternatives(const ZydisDecoder& decoder, const uint8_t* code, uint64_t size,
                                         uint64_t address, const std::vector<Stretch>& stretches,
                                         const std::function<bool(uint64_t)>& isFunction);

}  // namespace tarvix::needs
