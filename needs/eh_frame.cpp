#include "eh_frame.h"

#include <string.h>

#include <map>

namespace tarvix::needs {

namespace {

// DWARF's pointer encodings (DW_EH_PE_*): a format in the low nibble, what
// it is relative to above it.
constexpr uint8_t pointerOmitted = 0xff, formatMask = 0x0f, relativeMask = 0x70;
constexpr uint8_t absolute = 0x00, uleb128 = 0x01, udata2 = 0x02, udata4 = 0x03, udata8 = 0x04,
                  sleb128 = 0x09, sdata2 = 0x0a, sdata4 = 0x0b, sdata8 = 0x0c;
constexpr uint8_t pcRelative = 0x10;

// A cursor over the section's bytes that refuses to pass an end.
struct Cursor {
    const uint8_t* data;
    uint64_t at, end;
    bool ok = true;

    bool has(uint64_t count) {
        ok = ok && count <= end - at;
        return ok;
    }
    uint64_t fixed(unsigned count) {
        if (!has(count)) {
            return 0;
        }
        uint64_t value = 0;
        for (unsigned i = 0; i < count; ++i) {
            value |= uint64_t{data[at + i]} << (8 * i);
        }
        at += count;
        return value;
    }
    uint64_t leb(bool isSigned) {
        uint64_t value = 0;
        unsigned shift = 0;
        uint8_t byte = 0x80;
        while (ok && (byte & 0x80)) {
            if (!has(1) || shift >= 64) {
                ok = false;
                return 0;
            }
            byte = data[at++];
            value |= uint64_t{byte & 0x7fu} << shift;
            shift += 7;
        }
        if (isSigned && shift < 64 && (byte & 0x40)) {
            value |= ~uint64_t{0} << shift;
        }
        return value;
    }
    // A pointer in the encoding, pc-relative ones resolved against the
    // field's own address; false for an encoding this reading cannot follow.
    bool pointer(uint8_t encoding, bool wide, uint64_t sectionAddress, uint64_t& value) {
        const uint64_t field = sectionAddress + at;
        switch (encoding & formatMask) {
            case absolute: value = fixed(wide ? 8 : 4); break;
            case uleb128: value = leb(false); break;
            case udata2: value = fixed(2); break;
            case udata4: value = fixed(4); break;
            case udata8: value = fixed(8); break;
            case sleb128: value = leb(true); break;
            case sdata2: value = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int16_t>(fixed(2)))); break;
            case sdata4: value = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(fixed(4)))); break;
            case sdata8: value = fixed(8); break;
            default: return false;
        }
        const uint8_t relative = encoding & relativeMask;
        if (relative == pcRelative) {
            value += field;
        } else if (relative != 0) {
            return false;
        }
        if (!wide) {
            value &= 0xffffffffu;
        }
        return ok;
    }
};

// What an FDE takes from its CIE: how its addresses are encoded, whether an
// augmentation length follows them.
struct Cie {
    uint8_t encoding = absolute;
    bool augmented = false;
};

bool readCie(const uint8_t* data, uint64_t at, uint64_t end, bool wide, uint64_t address, Cie& cie) {
    Cursor cursor{data, at, end};
    const uint64_t version = cursor.fixed(1);
    if (!cursor.ok || (version != 1 && version != 3 && version != 4)) {
        return false;
    }
    const uint64_t augmentation = cursor.at;
    while (cursor.has(1) && data[cursor.at] != 0) {
        ++cursor.at;
    }
    if (!cursor.ok) {
        return false;
    }
    const char* text = reinterpret_cast<const char*>(data + augmentation);
    const size_t length = cursor.at - augmentation;
    ++cursor.at;
    if (length >= 2 && memcmp(text, "eh", 2) == 0) {
        cursor.fixed(wide ? 8 : 4);
    }
    if (version == 4) {
        cursor.fixed(2);  // address and segment selector sizes
    }
    cursor.leb(false);  // code alignment
    cursor.leb(true);   // data alignment
    if (version == 1) {
        cursor.fixed(1);
    } else {
        cursor.leb(false);  // return address register
    }
    if (length == 0 || text[0] != 'z') {
        return cursor.ok;
    }
    cie.augmented = true;
    cursor.leb(false);
    for (size_t i = 1; i < length && cursor.ok; ++i) {
        switch (text[i]) {
            case 'R': cie.encoding = static_cast<uint8_t>(cursor.fixed(1)); break;
            case 'L': cursor.fixed(1); break;
            case 'P': {
                const uint8_t personality = static_cast<uint8_t>(cursor.fixed(1));
                uint64_t ignored = 0;
                if (!cursor.pointer(personality & 0x7f, wide, address, ignored)) {
                    return false;
                }
                break;
            }
            case 'S': case 'B': break;
            default: return false;
        }
    }
    return cursor.ok;
}

}  // namespace

bool readFdeRanges(const Bytes& bytes, const ElfSection& ehFrame, bool wide,
                   std::vector<AddressRange>& ranges, std::string& problem) {
    std::vector<uint8_t> copy;
    const uint8_t* data = bytes.view(ehFrame.offset, ehFrame.size);
    if (data == nullptr) {
        if (!bytes.holds(ehFrame.offset, ehFrame.size)) {
            problem = "truncated or damaged: its .eh_frame lies past the end of the file";
            return false;
        }
        copy.resize(static_cast<size_t>(ehFrame.size));
        if (!bytes.read(ehFrame.offset, copy.data(), copy.size())) {
            problem = "cannot read its .eh_frame";
            return false;
        }
        data = copy.data();
    }
    const auto damaged = [&](uint64_t at, const char* what) {
        problem = "damaged: its .eh_frame record at byte " + std::to_string(ehFrame.offset + at) +
                  " " + what;
        return false;
    };
    std::map<uint64_t, Cie> cies;
    uint64_t at = 0;
    while (at + 4 <= ehFrame.size) {
        Cursor header{data, at, ehFrame.size};
        uint64_t length = header.fixed(4);
        if (length == 0) {
            break;  // the terminator
        }
        if (length == 0xffffffffu) {
            length = header.fixed(8);
        }
        if (!header.ok || length > ehFrame.size - header.at || length < 4) {
            return damaged(at, "runs past the section's end");
        }
        const uint64_t end = header.at + length;
        const uint64_t idField = header.at;
        const uint64_t id = header.fixed(4);
        if (id != 0) {
            if (id > idField) {
                return damaged(at, "points to a CIE before the section");
            }
            const uint64_t cieAt = idField - id;
            auto known = cies.find(cieAt);
            if (known == cies.end()) {
                Cursor cieHeader{data, cieAt, ehFrame.size};
                uint64_t cieLength = cieHeader.fixed(4);
                const bool cieWide = cieLength == 0xffffffffu;
                if (cieWide) {
                    cieLength = cieHeader.fixed(8);
                }
                Cie cie;
                if (!cieHeader.ok || cieLength < 4 || cieLength > ehFrame.size - cieHeader.at ||
                    cieHeader.fixed(4) != 0 ||
                    !readCie(data, cieHeader.at, cieHeader.at - 4 + cieLength, wide,
                             ehFrame.address, cie)) {
                    return damaged(at, "names a CIE that does not hold together");
                }
                known = cies.emplace(cieAt, cie).first;
            }
            Cursor fde{data, header.at, end};
            uint64_t start = 0, size = 0;
            const Cie& cie = known->second;
            if (cie.encoding != pointerOmitted &&
                (!fde.pointer(cie.encoding, wide, ehFrame.address, start) ||
                 !fde.pointer(cie.encoding & formatMask, wide, ehFrame.address, size))) {
                return damaged(at, "holds an address it cannot be read from");
            }
            if (size > 0) {
                ranges.push_back({start, size});
            }
        }
        at = end;
    }
    return true;
}

}  // namespace tarvix::needs
