// An x86 program, library or object file as its headers lay it out: the
// ranges of its executable code, where they are loaded, what the file
// declares, and where its symbols are.
#pragma once

#include <stdint.h>

#include <optional>
#include <string>
#include <vector>

#include "bytes.h"
#include "detail.h"

namespace tarvix::needs {

enum class Format { elf32, elf64, pe32, pe32plus };
enum class Machine { i386, x86_64 };

// "elf32", "elf64", "pe32", "pe32+"; "i386", "x86-64".
const char* formatName(Format format);
const char* machineName(Machine machine);

// A range of addresses, such as one function's.
struct AddressRange {
    uint64_t start = 0;
    uint64_t size = 0;
};

struct CodeRange {
    uint64_t offset = 0;   // in the file
    uint64_t size = 0;
    uint64_t address = 0;  // of its first byte, as a disassembler shows it
    // The section that symbols name it by (ELF's section index, PE's
    // section number); 0 for an ELF segment, which no symbol names.
    uint32_t section = 0;
};

// An ELF symbol table and the string table of its names.
struct ElfSymbols {
    bool wide = true;  // ELF64's layout
    uint64_t offset = 0;
    uint64_t count = 0;
    uint64_t entrySize = 0;
    uint64_t namesOffset = 0;
    uint64_t namesSize = 0;
};

// An ELF section that finding the code reads: executable ones, their unwind
// tables, relocations, the dynamic section, symbol and string tables, symbol
// versions, initializer arrays.
struct ElfSection {
    uint32_t index = 0;
    uint32_t type = 0;
    uint64_t flags = 0, address = 0, offset = 0, size = 0, entrySize = 0;
    uint32_t link = 0, info = 0;
    std::string name;
};

// What an ELF file says beyond its code ranges: its kind, entry point and
// the sections above.
struct ElfFile {
    bool wide = true;
    bool relocatable = false;  // an object file: each section starts at 0
    uint64_t entry = 0;        // 0: none
    std::vector<ElfSection> sections;

    const ElfSection* section(uint32_t index) const;
    // The file offset of an address that a section with bytes in the file
    // holds, with how many bytes from there the section holds; false where
    // none does.
    bool offsetOf(uint64_t address, uint64_t& offset, uint64_t& available) const;
};

struct PeSection {
    uint32_t number = 0;  // from 1
    uint32_t rva = 0;
    uint32_t extent = 0;  // in memory
    uint32_t rawOffset = 0;
    uint32_t rawSize = 0;
};

// One of a PE file's data directories: where it lies, as an RVA.
struct PeDirectory {
    uint32_t rva = 0;
    uint32_t size = 0;
};

// A PE image's sections and the data directories that say where its code
// starts: exports, the x64 exception table (.pdata), TLS callbacks.
struct PeImage {
    uint64_t imageBase = 0;
    PeDirectory exports, exceptions, tls;
    std::vector<PeSection> sections;
};

struct Binary {
    Format format = Format::elf64;
    Machine machine = Machine::x86_64;
    // The GNU property note's "x86 ISA needed"; none when not declared.
    std::optional<detail::Level> declaredLevel;
    std::vector<CodeRange> code;
    std::optional<ElfSymbols> elfSymbols;
    std::optional<PeImage> pe;
    std::optional<ElfFile> elf;
    // A PE image's entry point, as an address; none for a DLL without one.
    std::optional<uint64_t> peEntry;
};

// False, with the reason, when the bytes are not an x86 ELF or PE file whose
// headers hold together.
bool readBinary(const Bytes& bytes, Binary& binary, std::string& problem);

// Where an instruction lies.
struct Location {
    uint64_t address = 0;
    uint32_t section = 0;
};

// The name of the symbol each location lies in, empty where the file names
// none: an ELF symbol whose extent holds it, or a PE export at or before it
// in the same section (as "name+0x10" past its start).
std::vector<std::string> symbolsAt(const Bytes& bytes, const Binary& binary,
                                   const std::vector<Location>& locations);

}  // namespace tarvix::needs
