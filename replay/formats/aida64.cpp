// AIDA64 and InstLatx64: "CPUID 00000001: EAX-EBX-ECX-EDX", any blanks
// around the colon or none, then "[SL nn]" for a sub-leaf and any text.
// The word after CPUID is a leaf number when it is eight hex digits; one of
// hex digits with a digit 0-9 or a 0x in it is a damaged leaf number, and
// any other word ("Manufacturer", "Decade") is a header's.
#include "formats.h"

namespace tarvix::replay::formats {

using namespace line_parsing;

namespace {

// AIDA64 writes a sub-leaf as two hex digits, more once it needs them.
constexpr size_t fewestSubLeafDigits = 2;

}  // namespace

LineKind parseAidaLine(const char* line, ParsedLine& parsed) {
    WordReader reader(line);
    if (!reader.take("cpuid") || !reader.blankFollows()) {
        return LineKind::notLeafLine;
    }
    reader.skipBlanks();
    const bool prefixed = startsWithHexPrefix(reader.cursor());
    const char* digits = reader.cursor() + (prefixed ? 2 : 0);
    const size_t length = hexRun(digits);
    const char next = digits[length];
    const bool wordEnds = next == '\0' || next == ':' || isBlank(next);
    if (length != wordDigits || !wordEnds) {
        bool hasDecimalDigit = false;
        for (size_t at = 0; at < length; ++at) {
            hasDecimalDigit = hasDecimalDigit || isDecimalDigit(digits[at]);
        }
        if (wordEnds && (prefixed || hasDecimalDigit)) {
            return damaged(parsed, "the leaf number is not eight hex digits");
        }
        return LineKind::notLeafLine;
    }
    const uint32_t leaf = hexNumber(digits, length);
    reader.skip(static_cast<size_t>(digits + length - reader.cursor()));
    reader.skipBlanks();
    reader.take(":");
    reader.skipBlanks();
    CpuidLeaf words{};
    if (!readRegisters(reader, words, parsed, [](WordReader& at, int index, uint32_t& value) {
            return (index == 0 || at.take("-")) && at.word(value, "-");
        })) {
        return LineKind::damaged;
    }
    if (reader.take("-")) {
        return damaged(parsed, "an extra word after EDX");
    }
    reader.skipBlanks();
    uint32_t subLeaf = 0;
    if (!reader.take("[sl")) {
        return answer(parsed, leaf, words, noSubLeaf);
    }
    reader.skipBlanks();
    if (!reader.number(fewestSubLeafDigits, "]", subLeaf)) {
        return damaged(parsed, "the sub-leaf after [SL is not hex digits and ]");
    }
    return answer(parsed, leaf, words, subLeaf);
}

}  // namespace tarvix::replay::formats
