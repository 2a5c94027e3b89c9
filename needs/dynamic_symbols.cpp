#include "dynamic_symbols.h"

#include <algorithm>
#include <map>

namespace tarvix::needs {

namespace {

// The gABI's and GNU's numbers.
constexpr uint32_t sectionRelocationsWithAddends = 4, sectionRelocations = 9, sectionDynamicSymbols = 11, sectionVersionDefinitions = 0x6ffffffd,
                   sectionVersionNeeds = 0x6ffffffe, sectionVersionSymbols = 0x6fffffff;
constexpr uint8_t bindGlobal = 1, bindWeak = 2;
constexpr uint8_t visibilityDefault = 0, visibilityProtected = 3;
constexpr uint16_t sectionUndefined = 0, sectionAbsolute = 0xfff1;
constexpr uint16_t versionIndex = 0x7fff;  // the top bit marks a hidden (non-default) version
constexpr uint16_t definitionIsBase = 0x1;  // VER_FLG_BASE: the file's own name, no version
// Chains longer than this are damaged: no file has more versions.
constexpr size_t longestChain = 1u << 16;

uint32_t field32(const uint8_t* p, size_t at) { return le32(p + at); }

// The string at an offset of a string table section, or empty.
std::string stringAt(const Bytes& bytes, const ElfSection* names, uint64_t offset) {
    std::string text;
    if (names == nullptr || offset >= names->size ||
        !readString(bytes, names->offset + offset, names->offset + names->size, text)) {
        return {};
    }
    return text;
}

// Version index to name: Verdef records (index, flags, first Verdaux's name)
// and Vernaux records (vna_other is the index), each chained by offsets.
void readVersionNames(const Bytes& bytes, const ElfFile& elf, std::map<uint16_t, std::string>& names) {
    for (const ElfSection& section : elf.sections) {
        const bool definitions = section.type == sectionVersionDefinitions;
        if (!definitions && section.type != sectionVersionNeeds) {
            continue;
        }
        const ElfSection* strings = elf.section(section.link);
        uint64_t at = 0;
        for (size_t record = 0; record < longestChain && record < section.info; ++record) {
            uint8_t entry[20];
            const size_t entrySize = definitions ? 20 : 16;  // Verdef, Verneed
            if (at > section.size || section.size - at < entrySize ||
                !bytes.read(section.offset + at, entry, entrySize)) {
                break;
            }
            const uint32_t next = field32(entry, definitions ? 16 : 12);
            const uint32_t firstAux = field32(entry, definitions ? 12 : 8);
            const uint16_t auxCount = le16(entry + 2 + (definitions ? 4 : 0));
            uint64_t aux = at + firstAux;
            for (uint16_t i = 0; i < auxCount; ++i) {
                uint8_t auxEntry[16];
                const size_t auxSize = definitions ? 8 : 16;
                if (aux > section.size || section.size - aux < auxSize ||
                    !bytes.read(section.offset + aux, auxEntry, auxSize)) {
                    break;
                }
                if (definitions) {
                    // The first name is the version's; those after it name its parents.
                    if (i == 0 && !(le16(entry + 2) & definitionIsBase)) {
                        names[le16(entry + 4)] = stringAt(bytes, strings, field32(auxEntry, 0));
                    }
                    break;
                }
                names[le16(auxEntry + 6) & versionIndex] = stringAt(bytes, strings, field32(auxEntry, 8));
                const uint32_t auxNext = field32(auxEntry, 12);
                if (auxNext == 0) {
                    break;
                }
                aux += auxNext;
            }
            if (next == 0) {
                break;
            }
            at += next;
        }
    }
}

// The indexes of the symbols that the relocation tables linked to the
// symbol table name, sorted.
std::vector<uint64_t> relocatedSymbols(const Bytes& bytes, const ElfFile& elf, uint32_t table) {
    std::vector<uint64_t> named;
    for (const ElfSection& section : elf.sections) {
        if ((section.type != sectionRelocationsWithAddends && section.type != sectionRelocations) ||
            section.link != table) {
            continue;
        }
        const size_t word = elf.wide ? 8 : 4;
        if (section.entrySize < 2 * word) {
            continue;
        }
        forEachEntry(bytes, section.offset, section.size / section.entrySize, section.entrySize, 2 * word,
                     [&](const uint8_t* entry) {
                         const uint64_t info = elf.wide ? le64(entry + 8) : le32(entry + 4);
                         named.push_back(elf.wide ? info >> 32 : info >> 8);
                         return true;
                     });
    }
    std::sort(named.begin(), named.end());
    named.erase(std::unique(named.begin(), named.end()), named.end());
    return named;
}

}  // namespace

DynamicSymbols readDynamicSymbols(const Bytes& bytes, const ElfFile& elf) {
    DynamicSymbols symbols;
    const ElfSection* table = nullptr;
    const ElfSection* versions = nullptr;
    for (const ElfSection& section : elf.sections) {
        if (section.type == sectionDynamicSymbols && table == nullptr) {
            table = &section;
        }
        if (section.type == sectionVersionSymbols && versions == nullptr) {
            versions = &section;
        }
    }
    const size_t used = elf.wide ? 24 : 16;
    if (table == nullptr || table->entrySize < used) {
        return symbols;
    }
    const ElfSection* names = elf.section(table->link);
    const std::vector<uint64_t> relocated = relocatedSymbols(bytes, elf, table->index);
    std::map<uint16_t, std::string> versionNames;
    symbols.versioned = versions != nullptr;
    if (versions != nullptr) {
        readVersionNames(bytes, elf, versionNames);
    }
    uint64_t index = 0;
    forEachEntry(bytes, table->offset, table->size / table->entrySize, table->entrySize, used,
                 [&](const uint8_t* entry) {
                     const uint64_t number = index++;
                     const uint8_t info = entry[elf.wide ? 4 : 12];
                     const uint8_t visibility = entry[elf.wide ? 5 : 13] & 0x3;
                     const uint16_t section = le16(entry + (elf.wide ? 6 : 14));
                     const uint8_t bind = info >> 4;
                     if (number == 0 || (bind != bindGlobal && bind != bindWeak)) {
                         return true;
                     }
                     DynamicSymbol symbol;
                     symbol.name = stringAt(bytes, names, le32(entry));
                     if (symbol.name.empty()) {
                         return true;
                     }
                     symbol.address = elf.wide ? le64(entry + 8) : le32(entry + 4);
                     uint8_t version[2];
                     if (versions != nullptr && number < versions->size / 2 &&
                         bytes.read(versions->offset + number * 2, version, 2)) {
                         const uint16_t value = le16(version);
                         const auto named = versionNames.find(value & versionIndex);
                         symbol.version = named == versionNames.end() ? std::string() : named->second;
                     }
                     if (section == sectionUndefined) {
                         symbols.references.push_back(std::move(symbol));
                     } else if (section != sectionAbsolute &&
                                (visibility == visibilityDefault || visibility == visibilityProtected)) {
                         if (std::binary_search(relocated.begin(), relocated.end(), number)) {
                             symbols.references.push_back(symbol);
                         }
                         symbols.definitions.push_back(std::move(symbol));
                     }
                     return true;
                 });
    return symbols;
}

}  // namespace tarvix::needs
