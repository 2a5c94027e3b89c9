// The cpuid tool's raw output: "0x00000001 0x00: eax=0x... ebx=0x...
// ecx=0x... edx=0x...", or in older versions "0x00000001: eax=0x...", where
// a leaf's lines are its sub-leaves in order.
#include "formats.h"

namespace tarvix::replay::formats {

using namespace line_parsing;

namespace {

// cpuid writes a sub-leaf as "0x%02x": two hex digits, more once it needs them.
constexpr size_t fewestSubLeafDigits = 2;

}  // namespace

LineKind parseCpuidRawLine(const char* line, ParsedLine& parsed) {
    if (!startsWithHexPrefix(line) || !isHexDigit(line[2])) {
        return LineKind::notLeafLine;
    }
    WordReader reader(line + 2);
    uint32_t leaf = 0;
    if (!reader.word(leaf, ":")) {
        return damaged(parsed, "the leaf number is not eight hex digits");
    }
    int64_t subLeaf = noSubLeaf;
    if (!reader.take(":")) {
        reader.skipBlanks();
        uint32_t named = 0;
        if (!reader.take("0x") || !reader.number(fewestSubLeafDigits, ":", named)) {
            return damaged(parsed, "expected a sub-leaf \"0xNN:\" or \":\" after the leaf");
        }
        subLeaf = named;
    }
    CpuidLeaf words{};
    if (!readRegisters(reader, words, parsed, [](WordReader& at, int index, uint32_t& value) {
            constexpr const char* const prefixes[4] = {"eax=0x", "ebx=0x", "ecx=0x", "edx=0x"};
            at.skipBlanks();
            return at.take(prefixes[index]) && at.word(value);
        })) {
        return LineKind::damaged;
    }
    return answerAtEnd(parsed, reader, leaf, words, subLeaf);
}

}  // namespace tarvix::replay::formats
