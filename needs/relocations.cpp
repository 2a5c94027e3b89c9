#include "relocations.h"

namespace tarvix::needs {

namespace {

constexpr uint32_t withAddends = 4, withoutAddends = 9;

// The relocation types whose result is an address: a symbol's (plus an
// addend), the load base plus an addend, or what a resolver returns.
struct Types {
    uint32_t word, globalData, jumpSlot, relative, indirectRelative;
};
constexpr Types x86_64Types{1, 6, 7, 8, 37};
constexpr Types i386Types{1, 6, 7, 8, 42};

struct Symbols {
    const ElfSection* table = nullptr;
    size_t used = 0;
};

// A defined symbol's value, or none.
bool symbolValue(const Bytes& bytes, const ElfFile& elf, const Symbols& symbols, uint64_t index,
                 uint64_t& value) {
    if (symbols.table == nullptr || index == 0 || symbols.table->entrySize < symbols.used ||
        index >= symbols.table->size / symbols.table->entrySize) {
        return false;
    }
    uint8_t entry[24];
    if (!bytes.read(symbols.table->offset + index * symbols.table->entrySize, entry, symbols.used)) {
        return false;
    }
    const uint16_t section = le16(entry + (elf.wide ? 6 : 14));
    value = elf.wide ? le64(entry + 8) : le32(entry + 4);
    return section != 0;
}

// The addend a REL relocation keeps in the word it relocates.
bool implicitAddend(const Bytes& bytes, const ElfFile& elf, uint64_t place, uint64_t& addend) {
    uint64_t offset = 0, available = 0;
    uint8_t word[8];
    const size_t size = elf.wide ? 8 : 4;
    if (!elf.offsetOf(place, offset, available) || available < size ||
        !bytes.read(offset, word, size)) {
        return false;
    }
    addend = elf.wide ? le64(word) : le32(word);
    return true;
}

}  // namespace

std::vector<RelocatedAddress> readRelocatedAddresses(const Bytes& bytes, const ElfFile& elf,
                                                     Machine machine) {
    std::vector<RelocatedAddress> addresses;
    if (elf.relocatable) {
        return addresses;
    }
    const Types& types = machine == Machine::x86_64 ? x86_64Types : i386Types;
    for (const ElfSection& table : elf.sections) {
        if (table.type != withAddends && table.type != withoutAddends) {
            continue;
        }
        const bool explicitAddends = table.type == withAddends;
        const size_t word = elf.wide ? 8 : 4;
        const size_t used = word * (explicitAddends ? 3 : 2);
        if (table.entrySize < used) {
            continue;
        }
        Symbols symbols{elf.section(table.link), elf.wide ? size_t{24} : size_t{16}};
        forEachEntry(bytes, table.offset, table.size / table.entrySize, table.entrySize, used,
                     [&](const uint8_t* entry) {
                         const uint64_t place = elf.wide ? le64(entry) : le32(entry);
                         const uint64_t info = elf.wide ? le64(entry + 8) : le32(entry + 4);
                         const uint32_t type = static_cast<uint32_t>(elf.wide ? info & 0xffffffffu : info & 0xff);
                         const uint64_t symbol = elf.wide ? info >> 32 : info >> 8;
                         uint64_t addend = 0;
                         if (explicitAddends) {
                             addend = elf.wide ? le64(entry + 16) : le32(entry + 8);
                         } else if ((type == types.relative || type == types.indirectRelative ||
                                     type == types.word) &&
                                    !implicitAddend(bytes, elf, place, addend)) {
                             return true;
                         }
                         uint64_t value = 0;
                         if (type == types.relative || type == types.indirectRelative) {
                             addresses.push_back({addend, type == types.indirectRelative});
                         } else if ((type == types.word || type == types.globalData ||
                                     type == types.jumpSlot) &&
                                    symbolValue(bytes, elf, symbols, symbol, value)) {
                             addresses.push_back({value + (type == types.word ? addend : 0), false});
                         }
                         return true;
                     });
    }
    return addresses;
}

}  // namespace tarvix::needs
