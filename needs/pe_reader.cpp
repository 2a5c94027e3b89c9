#include "pe_reader.h"

#include <stdio.h>
#include <string.h>

#include "foreign_machines.h"

namespace tarvix::needs {

namespace {

// Microsoft's PE format documentation's numbers.
constexpr uint16_t machineI386 = 0x14c, machineAmd64 = 0x8664;
constexpr uint16_t magicPe32 = 0x10b, magicPe32Plus = 0x20b;
constexpr uint32_t sectionCode = 0x20, sectionExecute = 0x20000000;
constexpr size_t sectionHeaderSize = 40;
constexpr uint32_t exportDirectory = 0, exceptionDirectory = 3, tlsDirectory = 9;

bool fail(std::string& problem, const std::string& message) {
    problem = message;
    return false;
}

std::string hex(uint32_t value) {
    char text[16];
    snprintf(text, sizeof text, "0x%x", value);
    return text;
}

const PeSection* sectionNumbered(const PeImage& image, uint32_t number) {
    for (const PeSection& section : image.sections) {
        if (section.number == number) {
            return &section;
        }
    }
    return nullptr;
}

}  // namespace

bool peOffsetOf(const PeImage& image, uint32_t rva, uint64_t& offset, uint64_t& end) {
    for (const PeSection& section : image.sections) {
        if (rva >= section.rva && rva - section.rva < section.rawSize) {
            offset = uint64_t{section.rawOffset} + (rva - section.rva);
            end = uint64_t{section.rawOffset} + section.rawSize;
            return true;
        }
    }
    return false;
}

bool isPe(const Bytes& bytes) {
    uint8_t magic[2];
    return bytes.read(0, magic, sizeof magic) && magic[0] == 'M' && magic[1] == 'Z';
}

bool readPe(const Bytes& bytes, Binary& binary, std::string& problem) {
    uint8_t dos[64];
    if (!bytes.read(0, dos, sizeof dos)) {
        return fail(problem, "truncated: an MZ header of " + std::to_string(bytes.size()) + " bytes");
    }
    const uint32_t peOffset = le32(dos + 0x3c);
    uint8_t pe[24];
    if (!bytes.read(peOffset, pe, sizeof pe) || memcmp(pe, "PE\0\0", 4) != 0) {
        return fail(problem, "an MZ file without a PE header (a DOS program, or truncated)");
    }
    const uint16_t machine = le16(pe + 4), sectionCount = le16(pe + 6),
                   optionalSize = le16(pe + 20);
    if (machine != machineI386 && machine != machineAmd64) {
        return fail(problem, "a PE file for another architecture (" + peMachineShown(machine) +
                                 "), not i386 or x86-64");
    }
    const uint64_t optionalOffset = uint64_t{peOffset} + sizeof pe;
    uint8_t optional[240] = {};
    const size_t optionalRead = optionalSize < sizeof optional ? optionalSize : sizeof optional;
    if (optionalSize < 2 || !bytes.read(optionalOffset, optional, optionalRead)) {
        return fail(problem, "truncated or damaged: its optional header is not in the file");
    }
    const uint16_t magic = le16(optional);
    if (magic != magicPe32 && magic != magicPe32Plus) {
        return fail(problem, "damaged: optional header magic " + hex(magic) +
                                 " is neither PE32 nor PE32+");
    }
    const bool plus = magic == magicPe32Plus;
    if (plus != (machine == machineAmd64)) {
        return fail(problem, std::string("damaged: a ") + (plus ? "PE32+" : "PE32") +
                                 " header for the " + (plus ? "32-bit i386" : "64-bit x86-64"));
    }
    // The fixed fields up to the data directories, then the directories.
    const size_t directories = plus ? 112 : 96;
    if (optionalRead < directories) {
        return fail(problem, "damaged: its optional header of " + std::to_string(optionalSize) +
                                 " bytes is too short for " + (plus ? "PE32+" : "PE32"));
    }
    binary.format = plus ? Format::pe32plus : Format::pe32;
    binary.machine = plus ? Machine::x86_64 : Machine::i386;
    PeImage image;
    image.imageBase = plus ? le64(optional + 24) : le32(optional + 28);
    const uint32_t entryRva = le32(optional + 16);
    if (entryRva != 0) {
        binary.peEntry = image.imageBase + entryRva;
    }
    const uint32_t directoryCount = le32(optional + directories - 4);
    const auto directory = [&](uint32_t index, PeDirectory& into) {
        const size_t at = directories + size_t{index} * 8;
        if (index < directoryCount && optionalRead >= at + 8) {
            into = {le32(optional + at), le32(optional + at + 4)};
        }
    };
    directory(exportDirectory, image.exports);
    directory(exceptionDirectory, image.exceptions);
    directory(tlsDirectory, image.tls);

    std::string damage;
    uint32_t number = 0;
    const bool read = forEachEntry(
        bytes, optionalOffset + optionalSize, sectionCount, sectionHeaderSize, sectionHeaderSize,
        [&](const uint8_t* entry) {
            PeSection section;
            section.number = ++number;
            const uint32_t virtualSize = le32(entry + 8);
            section.rva = le32(entry + 12);
            section.rawSize = le32(entry + 16);
            section.rawOffset = le32(entry + 20);
            const uint32_t characteristics = le32(entry + 36);
            // Past its virtual size a section's raw data is padding.
            if (virtualSize != 0 && virtualSize < section.rawSize) {
                section.rawSize = virtualSize;
            }
            section.extent = virtualSize > section.rawSize ? virtualSize : section.rawSize;
            if (section.rawSize > 0 && !bytes.holds(section.rawOffset, section.rawSize)) {
                damage = "truncated or damaged: section " + std::to_string(section.number) +
                         " lies at bytes " + std::to_string(section.rawOffset) + " to " +
                         std::to_string(uint64_t{section.rawOffset} + section.rawSize) +
                         ", past the file's " + std::to_string(bytes.size()) + " bytes";
                return false;
            }
            if ((characteristics & (sectionCode | sectionExecute)) && section.rawSize > 0) {
                binary.code.push_back({section.rawOffset, section.rawSize,
                                       image.imageBase + section.rva, section.number});
            }
            image.sections.push_back(section);
            return true;
        });
    if (!read) {
        return fail(problem, "truncated or damaged: its " + std::to_string(sectionCount) +
                                 " section headers do not fit in the file");
    }
    if (!damage.empty()) {
        return fail(problem, damage);
    }
    binary.pe = std::move(image);
    return true;
}

std::vector<std::string> peExportsAt(const Bytes& bytes, const PeImage& image,
                                     const std::vector<Location>& locations) {
    std::vector<std::string> names(locations.size());
    uint64_t directory = 0, directoryEnd = 0;
    uint8_t raw[peExportDirectorySize];
    if (image.exports.size < sizeof raw || !peOffsetOf(image, image.exports.rva, directory, directoryEnd) ||
        !bytes.read(directory, raw, sizeof raw)) {
        return names;
    }
    const uint32_t functionCount = le32(raw + 20), nameCount = le32(raw + 24);
    uint64_t functions = 0, names_ = 0, ordinals = 0, end = 0;
    if (!peOffsetOf(image, le32(raw + 28), functions, end) ||
        !peOffsetOf(image, le32(raw + 32), names_, end) ||
        !peOffsetOf(image, le32(raw + 36), ordinals, end)) {
        return names;
    }
    struct Best {
        bool found = false;
        uint32_t rva = 0;
        uint32_t nameRva = 0;
    };
    std::vector<Best> best(locations.size());
    uint32_t index = 0;
    forEachEntry(bytes, names_, nameCount, 4, 4, [&](const uint8_t* entry) {
        uint8_t ordinal[2], function[4];
        const uint64_t at = index++;
        if (!bytes.read(ordinals + at * 2, ordinal, 2) || le16(ordinal) >= functionCount ||
            !bytes.read(functions + uint64_t{le16(ordinal)} * 4, function, 4)) {
            return true;
        }
        const uint32_t rva = le32(function);
        if (peForwarder(image, rva)) {
            return true;
        }
        for (size_t i = 0; i < locations.size(); ++i) {
            const PeSection* section = sectionNumbered(image, locations[i].section);
            const uint64_t target = locations[i].address - image.imageBase;
            if (section != nullptr && rva >= section->rva && rva - section->rva < section->extent &&
                rva <= target && (!best[i].found || rva > best[i].rva)) {
                best[i] = {true, rva, le32(entry)};
            }
        }
        return true;
    });
    for (size_t i = 0; i < locations.size(); ++i) {
        uint64_t offset = 0;
        std::string name;
        if (best[i].found && peOffsetOf(image, best[i].nameRva, offset, end) &&
            readString(bytes, offset, end, name) && !name.empty()) {
            const uint64_t past = locations[i].address - image.imageBase - best[i].rva;
            names[i] = past == 0 ? name : name + "+" + hex(static_cast<uint32_t>(past));
        }
    }
    return names;
}

}  // namespace tarvix::needs
