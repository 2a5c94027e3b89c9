#include "function_symbols.h"

namespace tarvix::needs {

namespace {

// The System V gABI's symbol fields.
constexpr uint32_t symbolTable = 2, dynamicSymbolTable = 11;
constexpr uint8_t typeNone = 0, typeFunction = 2, typeIndirectFunction = 10;
constexpr uint8_t bindGlobal = 1, bindWeak = 2;
constexpr uint8_t visibilityDefault = 0, visibilityProtected = 3;
constexpr uint16_t firstReservedIndex = 0xff00;
constexpr uint64_t flagExecutable = 0x4;

}  // namespace

std::vector<CodeSymbol> readCodeSymbols(const Bytes& bytes, const ElfFile& elf) {
    std::vector<CodeSymbol> symbols;
    // A symbol names its section by a 16-bit index.
    std::vector<bool> executable(firstReservedIndex, false);
    for (const ElfSection& section : elf.sections) {
        if (section.index < firstReservedIndex && (section.flags & flagExecutable)) {
            executable[section.index] = true;
        }
    }
    for (const ElfSection& table : elf.sections) {
        if (table.type != symbolTable && table.type != dynamicSymbolTable) {
            continue;
        }
        const bool dynamic = table.type == dynamicSymbolTable;
        const size_t used = elf.wide ? 24 : 16;
        if (table.entrySize < used) {
            continue;
        }
        forEachEntry(bytes, table.offset, table.size / table.entrySize, table.entrySize, used,
                     [&](const uint8_t* entry) {
                         const uint8_t info = entry[elf.wide ? 4 : 12];
                         const uint8_t other = entry[elf.wide ? 5 : 13];
                         const uint16_t index = le16(entry + (elf.wide ? 6 : 14));
                         const uint8_t type = info & 0xf, bind = info >> 4;
                         if (index == 0 || index >= firstReservedIndex ||
                             (type != typeNone && type != typeFunction &&
                              type != typeIndirectFunction)) {
                             return true;
                         }
                         if (!executable[index]) {
                             return true;
                         }
                         CodeSymbol symbol;
                         symbol.address = elf.wide ? le64(entry + 8) : le32(entry + 4);
                         symbol.size = elf.wide ? le64(entry + 16) : le32(entry + 8);
                         symbol.section = index;
                         symbol.function = type != typeNone;
                         symbol.indirect = type == typeIndirectFunction;
                         const uint8_t visibility = other & 0x3;
                         symbol.exported = dynamic && (bind == bindGlobal || bind == bindWeak) &&
                                           (visibility == visibilityDefault ||
                                            visibility == visibilityProtected);
                         symbols.push_back(symbol);
                         return true;
                     });
    }
    return symbols;
}

}  // namespace tarvix::needs
