#include "pe_builder.h"

#include <string.h>

namespace tarvix::needs::testing {

namespace {

void put16(std::vector<uint8_t>& image, size_t at, uint16_t value) {
    image[at] = static_cast<uint8_t>(value);
    image[at + 1] = static_cast<uint8_t>(value >> 8);
}
void put32(std::vector<uint8_t>& image, size_t at, uint32_t value) {
    put16(image, at, static_cast<uint16_t>(value));
    put16(image, at + 2, static_cast<uint16_t>(value >> 16));
}
void put64(std::vector<uint8_t>& image, size_t at, uint64_t value) {
    put32(image, at, static_cast<uint32_t>(value));
    put32(image, at + 4, static_cast<uint32_t>(value >> 32));
}

void putSection(std::vector<uint8_t>& image, size_t at, const char* name, uint32_t size,
                uint32_t rva, uint32_t offset, uint32_t characteristics) {
    memcpy(&image[at], name, strlen(name));
    put32(image, at + 8, size);
    put32(image, at + 12, rva);
    put32(image, at + 16, 0x200);
    put32(image, at + 20, offset);
    put32(image, at + 36, characteristics);
}

}  // namespace

std::vector<uint8_t> buildPe(const PeShape& shape) {
    constexpr uint32_t exportRva = 0x2000, exportOffset = 0x400;
    std::vector<uint8_t> image(0x600, 0);
    image[0] = 'M';
    image[1] = 'Z';
    put32(image, 0x3c, 0x40);
    memcpy(&image[0x40], "PE\0\0", 4);
    const bool exports = !shape.exportName.empty();
    put16(image, 0x44, shape.machine);
    put16(image, 0x46, exports ? 2 : 1);
    const uint16_t optionalSize = shape.plus ? 240 : 224;
    put16(image, 0x54, optionalSize);
    const size_t optional = 0x58;
    put16(image, optional, shape.plus ? 0x20b : 0x10b);
    if (shape.plus) {
        put64(image, optional + 24, shape.imageBase);
    } else {
        put32(image, optional + 28, static_cast<uint32_t>(shape.imageBase));
    }
    const size_t directories = optional + (shape.plus ? 112 : 96);
    put32(image, directories - 4, 16);
    const size_t sections = optional + optionalSize;
    putSection(image, sections, ".text", static_cast<uint32_t>(shape.code.size()), peCodeRva,
               peCodeOffset, 0x60000020);
    memcpy(&image[peCodeOffset], shape.code.data(), shape.code.size());
    if (exports) {
        put32(image, directories, exportRva);
        put32(image, directories + 4, 0x100);
        putSection(image, sections + 40, ".edata", 0x100, exportRva, exportOffset, 0x40000040);
        // The directory, then one function, one name, one ordinal, the name.
        const size_t directory = exportOffset;
        put32(image, directory + 20, 1);
        put32(image, directory + 24, 1);
        put32(image, directory + 28, exportRva + 40);
        put32(image, directory + 32, exportRva + 44);
        put32(image, directory + 36, exportRva + 48);
        put32(image, directory + 40, peCodeRva + shape.exportOffset);
        put32(image, directory + 44, exportRva + 52);
        put16(image, directory + 48, 0);
        memcpy(&image[directory + 52], shape.exportName.c_str(), shape.exportName.size() + 1);
    }
    return image;
}

}  // namespace tarvix::needs::testing
