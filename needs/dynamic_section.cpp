#include "dynamic_section.h"

namespace tarvix::needs {

namespace {

constexpr uint32_t sectionDynamic = 6, sectionStrings = 3;
constexpr uint64_t tagNull = 0, tagNeeded = 1, tagRpath = 15, tagRunpath = 29;

}  // namespace

std::vector<std::string> nonEmptyParts(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t begin = 0;
    while (begin <= text.size()) {
        const size_t found = text.find(separator, begin);
        const size_t end = found == std::string::npos ? text.size() : found;
        if (end > begin) {
            parts.push_back(text.substr(begin, end - begin));
        }
        begin = end + 1;
    }
    return parts;
}

DynamicSection readDynamicSection(const Bytes& bytes, const ElfFile& elf) {
    DynamicSection dynamic;
    for (const ElfSection& section : elf.sections) {
        if (section.type != sectionDynamic) {
            continue;
        }
        const ElfSection* names = elf.section(section.link);
        if (names == nullptr || names->type != sectionStrings) {
            return dynamic;
        }
        const size_t word = elf.wide ? 8 : 4;
        forEachEntry(bytes, section.offset, section.size / (2 * word), 2 * word, 2 * word,
                     [&](const uint8_t* entry) {
                         const uint64_t tag = elf.wide ? le64(entry) : le32(entry);
                         const uint64_t value = elf.wide ? le64(entry + 8) : le32(entry + 4);
                         if (tag == tagNull) {
                             return false;
                         }
                         std::string text;
                         if ((tag == tagNeeded || tag == tagRpath || tag == tagRunpath) &&
                             value < names->size &&
                             readString(bytes, names->offset + value, names->offset + names->size, text)) {
                             if (tag == tagNeeded) {
                                 dynamic.needed.push_back(text);
                             } else {
                                 std::vector<std::string>& into = tag == tagRpath ? dynamic.rpath : dynamic.runpath;
                                 for (std::string& path : nonEmptyParts(text, ':')) {
                                     into.push_back(std::move(path));
                                 }
                             }
                         }
                         return true;
                     });
        break;
    }
    return dynamic;
}

}  // namespace tarvix::needs
