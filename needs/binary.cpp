#include "binary.h"

#include "elf_reader.h"
#include "pe_reader.h"

namespace tarvix::needs {

const ElfSection* ElfFile::section(uint32_t index) const {
    for (const ElfSection& candidate : sections) {
        if (candidate.index == index) {
            return &candidate;
        }
    }
    return nullptr;
}

bool ElfFile::offsetOf(uint64_t address, uint64_t& offset, uint64_t& available) const {
    constexpr uint32_t noBits = 8;
    constexpr uint64_t allocated = 0x2;
    for (const ElfSection& candidate : sections) {
        if (candidate.type != noBits && (candidate.flags & allocated) &&
            address >= candidate.address && address - candidate.address < candidate.size) {
            offset = candidate.offset + (address - candidate.address);
            available = candidate.size - (address - candidate.address);
            return true;
        }
    }
    return false;
}

const char* formatName(Format format) {
    switch (format) {
        case Format::elf32:
            return "elf32";
        case Format::elf64:
            return "elf64";
        case Format::pe32:
            return "pe32";
        case Format::pe32plus:
            return "pe32+";
    }
    return "";
}

const char* machineName(Machine machine) {
    return machine == Machine::i386 ? "i386" : "x86-64";
}

bool readBinary(const Bytes& bytes, Binary& binary, std::string& problem) {
    binary = Binary{};
    if (!isElf(bytes) && !isPe(bytes)) {
        problem = bytes.size() == 0 ? "is empty, not an ELF or PE file" : "is not an ELF or PE file";
        return false;
    }
    if (!(isElf(bytes) ? readElf(bytes, binary, problem) : readPe(bytes, binary, problem))) {
        return false;
    }
    // Code that 32-bit branches cannot cross; decoding more would take a
    // quarter of its size again in memory.
    constexpr uint64_t mostCode = uint64_t{2} << 30;
    uint64_t code = 0;
    for (const CodeRange& range : binary.code) {
        code += range.size;
        if (code > mostCode) {
            problem = "damaged or too large: its executable sections hold more than 2 GiB of code";
            return false;
        }
    }
    return true;
}

std::vector<std::string> symbolsAt(const Bytes& bytes, const Binary& binary,
                                   const std::vector<Location>& locations) {
    if (binary.elfSymbols) {
        return elfSymbolsAt(bytes, *binary.elfSymbols, locations);
    }
    if (binary.pe) {
        return peExportsAt(bytes, *binary.pe, locations);
    }
    return std::vector<std::string>(locations.size());
}

}  // namespace tarvix::needs
