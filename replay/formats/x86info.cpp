// x86info's raw dump: "eax in: 0x00000001, eax = 000306a9 ebx = 00100800
// ecx = 7fbae3ff edx = bfebfbff", with ", ecx in: 0x..." after the leaf for
// a sub-leaf, in as many hex digits as it needs.
#include "formats.h"

namespace tarvix::replay::formats {

using namespace line_parsing;

LineKind parseX86infoLine(const char* line, ParsedLine& parsed) {
    WordReader reader(line);
    if (!reader.take("eax in:")) {
        return LineKind::notLeafLine;
    }
    reader.skipBlanks();
    uint32_t leaf = 0;
    if (!reader.take("0x") || !reader.word(leaf, ",")) {
        return damaged(parsed, "the leaf number is not 0x and eight hex digits");
    }
    reader.take(",");
    reader.skipBlanks();
    uint32_t subLeaf = 0;
    if (reader.take("ecx in:")) {
        reader.skipBlanks();
        if (!reader.take("0x") || !reader.number(1, ",", subLeaf)) {
            return damaged(parsed, "expected a sub-leaf \"0xNN,\" after \"ecx in:\"");
        }
    }
    CpuidLeaf words{};
    if (!readRegisters(reader, words, parsed, [](WordReader& at, int index, uint32_t& value) {
            constexpr const char* const names[4] = {"eax", "ebx", "ecx", "edx"};
            at.skipBlanks();
            if (!at.take(names[index])) {
                return false;
            }
            at.skipBlanks();
            if (!at.take("=")) {
                return false;
            }
            at.skipBlanks();
            return at.word(value);
        })) {
        return LineKind::damaged;
    }
    return answerAtEnd(parsed, reader, leaf, words, subLeaf);
}

}  // namespace tarvix::replay::formats
