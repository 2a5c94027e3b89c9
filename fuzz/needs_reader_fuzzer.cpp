// The ELF and PE readers on arbitrary bytes: they never crash and never read
// outside the input; a file they accept has code ranges within it, and
// naming symbols at those ranges stays within it too. The walkers over what
// says where code is (symbol tables with any sizes, relocations, the dynamic
// section, .eh_frame's records, symbol versions; a PE image's .pdata,
// exports and TLS callbacks) read only within it, and where the decoder is
// built, the code map over it (loops of jumps, references anywhere), with
// every export a root and with the exports the file binds to itself alone,
// ends with counts that hold together.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "binary.h"
#include "dynamic_section.h"
#include "dynamic_symbols.h"
#include "eh_frame.h"
#include "function_symbols.h"
#include "pe_code_starts.h"
#include "relocations.h"
#include "symbol_binding.h"
#if defined(TARVIX_NEEDS_DECODER)
#include "instruction_scan.h"
#endif

namespace {

[[noreturn]] void fail(const char* what) {
    fprintf(stderr, "needs reader: %s\n", what);
    abort();
}

void walkElf(const tarvix::needs::MemoryBytes& bytes, const tarvix::needs::Binary& binary) {
    using namespace tarvix::needs;
    const ElfFile& elf = *binary.elf;
    for (const CodeSymbol& symbol : readCodeSymbols(bytes, elf)) {
        if (symbol.indirect && !symbol.function) {
            fail("an IFUNC that is not a function");
        }
    }
    readRelocatedAddresses(bytes, elf, binary.machine);
    const DynamicSection dynamic = readDynamicSection(bytes, elf);
    for (const std::string& name : dynamic.needed) {
        if (name.size() > bytes.size()) {
            fail("a needed library's name longer than the input");
        }
    }
    const DynamicSymbols symbols = readDynamicSymbols(bytes, elf);
    for (const std::vector<DynamicSymbol>* list : {&symbols.definitions, &symbols.references}) {
        for (const DynamicSymbol& symbol : *list) {
            if (symbol.name.size() > bytes.size() || symbol.version.size() > bytes.size()) {
                fail("a symbol's name or version longer than the input");
            }
        }
    }
    if (boundDefinitions({&symbols}).size() != 1) {
        fail("not one list of bound definitions per file");
    }
    for (const ElfSection& section : elf.sections) {
        std::vector<AddressRange> ranges;
        std::string problem;
        if (section.name == ".eh_frame" && !readFdeRanges(bytes, section, elf.wide, ranges, problem) &&
            problem.empty()) {
            fail("an .eh_frame refused without a reason");
        }
        // Each record holds at least its length and CIE pointer.
        if (ranges.size() > section.size / 8) {
            fail("more FDEs than the section has room for");
        }
    }
}

void walkPe(const tarvix::needs::MemoryBytes& bytes, const tarvix::needs::Binary& binary) {
    using namespace tarvix::needs;
    const PeCodeStarts starts = readPeCodeStarts(bytes, *binary.pe, binary.machine);
    // Each entry is read from the input: 12 bytes a function, 4 an export,
    // 4 or 8 a callback.
    if (starts.functions.size() > bytes.size() / 12 || starts.exports.size() > bytes.size() / 4 ||
        starts.tlsCallbacks.size() > bytes.size() / 4) {
        fail("more PE code starts than the input has room for");
    }
    for (const AddressRange& function : starts.functions) {
        if (function.size == 0 || function.size > UINT32_MAX) {
            fail("a .pdata function of no size or beyond an image");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tarvix::needs;
    const MemoryBytes bytes(data, size);
    Binary binary;
    std::string problem;
    if (!readBinary(bytes, binary, problem)) {
        if (problem.empty()) {
            fail("refused without a reason");
        }
        return 0;
    }
    std::vector<Location> locations;
    uint64_t codeBytes = 0;
    for (const CodeRange& range : binary.code) {
        if (!bytes.holds(range.offset, range.size)) {
            fail("a code range outside the input");
        }
        codeBytes += range.size;
        locations.push_back({range.address, range.section});
        locations.push_back({range.address + range.size / 2, range.section});
    }
    if (symbolsAt(bytes, binary, locations).size() != locations.size()) {
        fail("not one name per location");
    }
    if (binary.elf) {
        walkElf(bytes, binary);
    }
    if (binary.pe) {
        walkPe(bytes, binary);
    }
#if defined(TARVIX_NEEDS_DECODER)
    std::vector<uint64_t> bound;
    if (binary.elf) {
        const DynamicSymbols symbols = readDynamicSymbols(bytes, *binary.elf);
        bound = boundDefinitions({&symbols}).front();
    }
    const std::vector<uint64_t>* everyExport = nullptr;
    const std::vector<uint64_t>* boundAlone = &bound;
    for (const std::vector<uint64_t>* exports : {everyExport, boundAlone}) {
        CodeScan scan;
        if (!scanCode(bytes, binary, exports, 1, scan, problem)) {
            if (problem.empty()) {
                fail("the code map refused without a reason");
            }
            return 0;
        }
        if (scan.codeBytes + scan.dataBytes > codeBytes) {
            fail("more code and data than code ranges");
        }
        for (const FeatureUse& use : scan.uses) {
            if (use.required + use.dispatched != use.instructions ||
                use.guessed > use.instructions || use.instructions + use.unreached > codeBytes ||
                (exports == nullptr && use.unreached != 0)) {
                fail("counts that do not add up");
            }
        }
    }
#endif
    return 0;
}
