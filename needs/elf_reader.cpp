#include "elf_reader.h"

#include <string.h>

#include "foreign_machines.h"

namespace tarvix::needs {

namespace {

// The System V gABI's and the x86 psABIs' numbers.
constexpr uint16_t typeRelocatable = 1, typeExecutable = 2, typeShared = 3, typeCore = 4;
constexpr uint16_t machine386 = 3, machineX86_64 = 62;
constexpr uint32_t sectionProgramBits = 1, sectionSymbols = 2, sectionStrings = 3,
                   sectionRelocationsWithAddends = 4, sectionDynamic = 6, sectionNote = 7,
                   sectionNoBits = 8, sectionRelocations = 9, sectionDynamicSymbols = 11,
                   sectionInitArray = 14, sectionFiniArray = 15, sectionPreinitArray = 16,
                   sectionUnwind = 0x70000001, sectionVersionDefinitions = 0x6ffffffd,
                   sectionVersionNeeds = 0x6ffffffe, sectionVersionSymbols = 0x6fffffff;
constexpr uint64_t flagAllocated = 0x2, flagExecutable = 0x4;
constexpr uint32_t segmentLoad = 1, segmentNote = 4, segmentGnuProperty = 0x6474e553;
constexpr uint32_t segmentExecutable = 0x1;
constexpr uint32_t noteGnuProperty = 5;
constexpr uint32_t propertyIsaNeeded = 0xc0008002;
constexpr uint8_t symbolObject = 1, symbolFunction = 2, symbolIndirectFunction = 10;

// One class's layout: ELF32 and ELF64 differ in widths and offsets only.
struct Layout {
    bool wide;
    size_t header, sectionHeader, programHeader, symbol;

    uint64_t word(const uint8_t* p) const { return wide ? le64(p) : le32(p); }
};
constexpr Layout elf32{false, 52, 40, 32, 16};
constexpr Layout elf64{true, 64, 64, 56, 24};

struct Section {
    uint32_t name = 0, type = 0;
    uint64_t flags = 0, address = 0, offset = 0, size = 0, alignment = 0, entrySize = 0;
    uint32_t link = 0, info = 0;
};

Section sectionAt(const Layout& layout, const uint8_t* p) {
    Section section;
    section.name = le32(p);
    section.type = le32(p + 4);
    if (layout.wide) {
        section.flags = le64(p + 8);
        section.address = le64(p + 16);
        section.offset = le64(p + 24);
        section.size = le64(p + 32);
        section.link = le32(p + 40);
        section.info = le32(p + 44);
        section.alignment = le64(p + 48);
        section.entrySize = le64(p + 56);
    } else {
        section.flags = le32(p + 8);
        section.address = le32(p + 12);
        section.offset = le32(p + 16);
        section.size = le32(p + 20);
        section.link = le32(p + 24);
        section.info = le32(p + 28);
        section.alignment = le32(p + 32);
        section.entrySize = le32(p + 36);
    }
    return section;
}

struct Segment {
    uint32_t type = 0, flags = 0;
    uint64_t offset = 0, address = 0, size = 0, alignment = 0;
};

Segment segmentAt(const Layout& layout, const uint8_t* p) {
    Segment segment;
    segment.type = le32(p);
    if (layout.wide) {
        segment.flags = le32(p + 4);
        segment.offset = le64(p + 8);
        segment.address = le64(p + 16);
        segment.size = le64(p + 32);
        segment.alignment = le64(p + 48);
    } else {
        segment.offset = le32(p + 4);
        segment.address = le32(p + 8);
        segment.size = le32(p + 16);
        segment.flags = le32(p + 24);
        segment.alignment = le32(p + 28);
    }
    return segment;
}

uint64_t alignUp(uint64_t value, uint64_t alignment) {
    return (value + alignment - 1) / alignment * alignment;
}

std::string byteRange(uint64_t offset, uint64_t size) {
    return "bytes " + std::to_string(offset) + " to " + std::to_string(offset + size);
}

// The highest level an "x86 ISA needed" property names (binutils' bits:
// baseline, v2, v3, v4); none when it names none of them.
std::optional<detail::Level> levelOf(uint32_t isaNeeded) {
    constexpr detail::Level byBit[] = {detail::Level::baseline, detail::Level::v2,
                                       detail::Level::v3, detail::Level::v4};
    std::optional<detail::Level> level;
    for (unsigned bit = 0; bit < 4; ++bit) {
        if (isaNeeded & (1u << bit)) {
            level = byBit[bit];
        }
    }
    return level;
}

// The GNU property note's ISA level among the notes of one section or
// segment; notes that do not hold together end the search there.
void readNotes(const Bytes& bytes, const Layout& layout, uint64_t offset, uint64_t size,
               uint64_t alignment, Binary& binary) {
    alignment = alignment == 8 ? 8 : 4;
    const uint64_t end = offset + size;
    uint64_t at = offset;
    while (at + 12 <= end) {
        uint8_t header[12];
        if (!bytes.read(at, header, sizeof header)) {
            return;
        }
        const uint32_t nameSize = le32(header), descriptionSize = le32(header + 4),
                       type = le32(header + 8);
        const uint64_t description = at + 12 + alignUp(nameSize, 4);
        if (description > end || descriptionSize > end - description) {
            return;
        }
        char name[4];
        if (type == noteGnuProperty && nameSize == 4 && bytes.read(at + 12, name, 4) &&
            memcmp(name, "GNU", 4) == 0) {
            const uint64_t propertyAlignment = layout.wide ? 8 : 4;
            uint64_t property = description;
            const uint64_t propertiesEnd = description + descriptionSize;
            while (property + 8 <= propertiesEnd) {
                uint8_t entry[12];
                if (!bytes.read(property, entry, 8)) {
                    return;
                }
                const uint32_t propertyType = le32(entry), dataSize = le32(entry + 4);
                if (dataSize > propertiesEnd - property - 8) {
                    return;
                }
                if (propertyType == propertyIsaNeeded && dataSize == 4 &&
                    bytes.read(property + 8, entry + 8, 4)) {
                    binary.declaredLevel = levelOf(le32(entry + 8));
                }
                property += 8 + alignUp(dataSize, propertyAlignment);
            }
        }
        at = description + alignUp(descriptionSize, alignment);
    }
}

bool fail(std::string& problem, const std::string& message) {
    problem = message;
    return false;
}

struct Header {
    uint16_t type = 0;
    uint64_t programOffset = 0, sectionOffset = 0;
    uint16_t programEntrySize = 0, programCount = 0, sectionEntrySize = 0;
    uint64_t sectionCount = 0;
    uint32_t namesIndex = 0;  // of the section names' string table
};

// What finding the code reads besides the code itself.
bool kept(const Section& section) {
    switch (section.type) {
        case sectionProgramBits:
            return (section.flags & flagAllocated) != 0;
        case sectionSymbols: case sectionStrings: case sectionRelocationsWithAddends:
        case sectionDynamic: case sectionRelocations: case sectionDynamicSymbols:
        case sectionInitArray: case sectionFiniArray: case sectionPreinitArray: case sectionUnwind:
        case sectionVersionDefinitions: case sectionVersionNeeds: case sectionVersionSymbols:
            return true;
        default:
            return (section.flags & flagExecutable) != 0;
    }
}

// The section names' string table; an empty one where the header names none.
Section namesTable(const Bytes& bytes, const Layout& layout, const Header& header) {
    uint8_t raw[64];
    if (header.namesIndex == 0 || header.namesIndex >= header.sectionCount ||
        !bytes.read(header.sectionOffset + uint64_t{header.namesIndex} * header.sectionEntrySize, raw,
                    layout.sectionHeader)) {
        return Section{};
    }
    const Section names = sectionAt(layout, raw);
    return names.type == sectionStrings && bytes.holds(names.offset, names.size) ? names : Section{};
}

bool readSections(const Bytes& bytes, const Layout& layout, const Header& header,
                  Binary& binary, std::string& problem) {
    Section symbols, dynamicSymbols;
    const Section sectionNames = namesTable(bytes, layout, header);
    std::string damage;
    uint32_t index = 0;
    const bool read = forEachEntry(
        bytes, header.sectionOffset, header.sectionCount, header.sectionEntrySize,
        layout.sectionHeader, [&](const uint8_t* entry) {
            const Section section = sectionAt(layout, entry);
            const uint32_t number = index++;
            if (section.type == sectionNoBits || section.size == 0) {
                return true;
            }
            if (!bytes.holds(section.offset, section.size)) {
                damage = "truncated or damaged: section " + std::to_string(number) + " lies at " +
                         byteRange(section.offset, section.size) + ", past the file's " +
                         std::to_string(bytes.size()) + " bytes";
                return false;
            }
            if (section.flags & flagExecutable) {
                binary.code.push_back({section.offset, section.size, section.address, number});
            }
            if (kept(section)) {
                ElfSection& keptSection = binary.elf->sections.emplace_back();
                keptSection = {number, section.type, section.flags, section.address,
                               section.offset, section.size, section.entrySize, section.link,
                               section.info, {}};
                if (section.name < sectionNames.size) {
                    readString(bytes, sectionNames.offset + section.name, sectionNames.offset + sectionNames.size,
                               keptSection.name);
                }
            }
            if (section.type == sectionNote) {
                readNotes(bytes, layout, section.offset, section.size, section.alignment, binary);
            }
            if (section.type == sectionSymbols && symbols.type == 0) {
                symbols = section;
            }
            if (section.type == sectionDynamicSymbols && dynamicSymbols.type == 0) {
                dynamicSymbols = section;
            }
            return true;
        });
    if (!read) {
        return fail(problem, "truncated or damaged: its section headers (" +
                                 std::to_string(header.sectionCount) + " of " +
                                 std::to_string(header.sectionEntrySize) + " bytes at byte " +
                                 std::to_string(header.sectionOffset) +
                                 ") do not fit in the file's " + std::to_string(bytes.size()) +
                                 " bytes");
    }
    if (!damage.empty()) {
        return fail(problem, damage);
    }
    const Section& table = symbols.type != 0 ? symbols : dynamicSymbols;
    if (table.type == 0) {
        return true;
    }
    if (table.entrySize < layout.symbol) {
        return fail(problem, "damaged: its symbol table's entries are " +
                                 std::to_string(table.entrySize) + " bytes, less than a symbol's " +
                                 std::to_string(layout.symbol));
    }
    uint8_t linked[64];
    const uint64_t linkedOffset = header.sectionOffset + uint64_t{table.link} * header.sectionEntrySize;
    if (table.link >= header.sectionCount ||
        !bytes.read(linkedOffset, linked, layout.sectionHeader)) {
        return fail(problem, "damaged: its symbol table names no string table");
    }
    const Section names = sectionAt(layout, linked);
    if (names.type != sectionStrings || !bytes.holds(names.offset, names.size)) {
        return fail(problem, "damaged: its symbol table's names are not a string table in the file");
    }
    binary.elfSymbols = ElfSymbols{layout.wide, table.offset, table.size / table.entrySize,
                                   table.entrySize, names.offset, names.size};
    return true;
}

// Without section headers (a stripped or packed image), the loadable
// executable segments are the code.
bool readSegments(const Bytes& bytes, const Layout& layout, const Header& header,
                  Binary& binary, std::string& problem) {
    std::string damage;
    const bool read = forEachEntry(
        bytes, header.programOffset, header.programCount, header.programEntrySize,
        layout.programHeader, [&](const uint8_t* entry) {
            const Segment segment = segmentAt(layout, entry);
            const bool code = segment.type == segmentLoad && (segment.flags & segmentExecutable);
            const bool notes = segment.type == segmentNote || segment.type == segmentGnuProperty;
            if ((!code && !notes) || segment.size == 0) {
                return true;
            }
            if (!bytes.holds(segment.offset, segment.size)) {
                damage = "truncated or damaged: a segment lies at " +
                         byteRange(segment.offset, segment.size) + ", past the file's " +
                         std::to_string(bytes.size()) + " bytes";
                return false;
            }
            if (code) {
                binary.code.push_back({segment.offset, segment.size, segment.address, 0});
            } else if (!binary.declaredLevel) {
                readNotes(bytes, layout, segment.offset, segment.size, segment.alignment, binary);
            }
            return true;
        });
    if (!read) {
        return fail(problem, "truncated or damaged: its program headers do not fit in the file");
    }
    return damage.empty() || fail(problem, damage);
}

}  // namespace

bool isElf(const Bytes& bytes) {
    uint8_t magic[4];
    return bytes.read(0, magic, sizeof magic) && memcmp(magic, "\x7f" "ELF", 4) == 0;
}

bool readElf(const Bytes& bytes, Binary& binary, std::string& problem) {
    uint8_t ident[16];
    if (!bytes.read(0, ident, sizeof ident)) {
        return fail(problem, "truncated: an ELF file of " + std::to_string(bytes.size()) + " bytes");
    }
    if (ident[4] != 1 && ident[4] != 2) {
        return fail(problem, "damaged: ELF class " + std::to_string(ident[4]) + " is neither 32- nor 64-bit");
    }
    const Layout& layout = ident[4] == 2 ? elf64 : elf32;
    uint8_t raw[64];
    if (!bytes.read(0, raw, layout.header)) {
        return fail(problem, "truncated: its ELF header needs " + std::to_string(layout.header) +
                                 " bytes, the file has " + std::to_string(bytes.size()));
    }
    const bool bigEndian = ident[5] == 2;
    const uint16_t type = le16(raw + 16);
    const uint16_t machine = bigEndian ? static_cast<uint16_t>(raw[18] << 8 | raw[19]) : le16(raw + 18);
    if (bigEndian || (machine != machine386 && machine != machineX86_64)) {
        return fail(problem, std::string(bigEndian ? "a big-endian " : "an ") +
                                 "ELF file for another architecture (" + elfMachineShown(machine) +
                                 "), not i386 or x86-64");
    }
    if (machine == machine386 && layout.wide) {
        return fail(problem, "damaged: a 64-bit ELF file for the 32-bit i386");
    }
    if (type == typeCore) {
        return fail(problem, "a core dump, not a program, library or object file");
    }
    if (type != typeRelocatable && type != typeExecutable && type != typeShared) {
        return fail(problem, "ELF type " + std::to_string(type) +
                                 " is not a program, library or object file");
    }
    binary.format = layout.wide ? Format::elf64 : Format::elf32;
    // An ELF32 x86-64 file is the x32 ABI: 64-bit code.
    binary.machine = machine == machine386 ? Machine::i386 : Machine::x86_64;

    Header header;
    const uint8_t* counts = raw + (layout.wide ? 54 : 42);
    header.programOffset = layout.word(raw + (layout.wide ? 32 : 28));
    header.sectionOffset = layout.word(raw + (layout.wide ? 40 : 32));
    header.programEntrySize = le16(counts);
    header.programCount = le16(counts + 2);
    header.sectionEntrySize = le16(counts + 4);
    header.sectionCount = le16(counts + 6);
    header.namesIndex = le16(counts + 8);
    binary.elf = ElfFile{};
    binary.elf->wide = layout.wide;
    binary.elf->relocatable = type == typeRelocatable;
    binary.elf->entry = layout.word(raw + 24);
    if (header.sectionOffset != 0 && header.sectionCount == 0) {
        // More sections than 16 bits count: the first section header holds
        // the number.
        uint8_t first[64];
        if (header.sectionEntrySize < layout.sectionHeader ||
            !bytes.read(header.sectionOffset, first, layout.sectionHeader)) {
            return fail(problem, "truncated or damaged: its first section header is not in the file");
        }
        header.sectionCount = sectionAt(layout, first).size;
        if (header.namesIndex == 0xffff) {
            header.namesIndex = sectionAt(layout, first).link;
        }
    }
    if (header.sectionCount > 0) {
        return readSections(bytes, layout, header, binary, problem);
    }
    return readSegments(bytes, layout, header, binary, problem);
}

std::vector<std::string> elfSymbolsAt(const Bytes& bytes, const ElfSymbols& symbols,
                                      const std::vector<Location>& locations) {
    const bool wide = symbols.wide;
    struct Best {
        bool found = false;
        bool function = false;
        uint64_t start = 0;
        uint32_t name = 0;
    };
    std::vector<Best> best(locations.size());
    forEachEntry(bytes, symbols.offset, symbols.count, symbols.entrySize,
                 wide ? elf64.symbol : elf32.symbol, [&](const uint8_t* entry) {
                     const uint32_t name = le32(entry);
                     const uint8_t info = entry[wide ? 4 : 12];
                     const uint16_t section = le16(entry + (wide ? 6 : 14));
                     const uint64_t value = wide ? le64(entry + 8) : le32(entry + 4);
                     const uint64_t size = wide ? le64(entry + 16) : le32(entry + 8);
                     const uint8_t kind = info & 0xf;
                     const bool function = kind == symbolFunction || kind == symbolIndirectFunction;
                     if (size == 0 || section == 0 || name == 0 || (!function && kind != 0 && kind != symbolObject)) {
                         return true;
                     }
                     for (size_t i = 0; i < locations.size(); ++i) {
                         const Location& at = locations[i];
                         // A function before an object; of two whose sizes
                         // both hold it, the one that starts nearer.
                         const bool better = !best[i].found || (function && !best[i].function) ||
                                             (function == best[i].function && value > best[i].start);
                         if (at.section == section && at.address >= value && at.address - value < size && better) {
                             best[i] = {true, function, value, name};
                         }
                     }
                     return true;
                 });
    std::vector<std::string> names(locations.size());
    for (size_t i = 0; i < locations.size(); ++i) {
        if (!best[i].found || best[i].name >= symbols.namesSize) {
            continue;
        }
        // A name ends with a NUL within the string table, or is no name.
        std::string name;
        if (readString(bytes, symbols.namesOffset + best[i].name,
                       symbols.namesOffset + symbols.namesSize, name)) {
            names[i] = name;
        }
    }
    return names;
}

}  // namespace tarvix::needs
