// Intel SDE's CPUID input: "00000001 ******** => EAX EBX ECX EDX", the
// second column the sub-leaf in eight hex digits ("********" for any), "#"
// a comment. A line of hex digits, a blank and "=>" later on is taken as one.
#include "formats.h"

namespace tarvix::replay::formats {

using namespace line_parsing;

LineKind parseSdeLine(const char* line, ParsedLine& parsed) {
    const size_t leafLength = hexRun(line);
    if (leafLength == 0 || !isBlank(line[leafLength])) {
        return LineKind::notLeafLine;
    }
    const char* arrow = strstr(line, "=>");
    const char* comment = strchr(line, '#');
    if (arrow == nullptr || (comment != nullptr && comment < arrow)) {
        return LineKind::notLeafLine;
    }
    if (leafLength != wordDigits) {
        return damaged(parsed, "the leaf number is not eight hex digits");
    }
    const uint32_t leaf = hexNumber(line, leafLength);
    WordReader reader(line + leafLength);
    reader.skipBlanks();
    uint32_t subLeaf = 0;
    if (!reader.take("********") && !reader.word(subLeaf)) {
        return damaged(parsed, "the sub-leaf is not eight hex digits or ********");
    }
    reader.skipBlanks();
    if (!reader.take("=>")) {
        return damaged(parsed, "expected \"=>\" after the sub-leaf");
    }
    CpuidLeaf words{};
    if (!readRegisters(reader, words, parsed, [](WordReader& at, int, uint32_t& value) {
            at.skipBlanks();
            return at.word(value, "#");
        })) {
        return LineKind::damaged;
    }
    return answerAtEnd(parsed, reader, leaf, words, subLeaf, '#');
}

}  // namespace tarvix::replay::formats
