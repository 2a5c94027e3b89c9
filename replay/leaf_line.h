// One line of a dump, read by the parser of each leaf line format in turn:
// a leaf's answer, damage, or a line of no format (a header, a comment).
#pragma once

#include <stdint.h>

#include "line_text.h"
#include "recorded_processor.h"

namespace tarvix::replay {

enum class LineKind { notLeafLine, leafAnswer, damaged };

// What a leaf line holds, or for a damaged one what is wrong with it.
struct ParsedLine {
    uint32_t leaf;
    uint32_t subLeaf;
    // A format that names no sub-leaf: a leaf's lines are its sub-leaves 0,
    // 1, 2, ... in order.
    bool subLeafInOrder;
    CpuidLeaf answer;
    char error[128];
};

// A format's parser: the kind of line and, for a leaf line, parsed filled.
// The line starts at its first character that is not a blank.
using LineParser = LineKind (*)(const char* line, ParsedLine& parsed);

// Every format in turn; blank and "#" lines are no format's.
LineKind parseLeafLine(const char* line, ParsedLine& parsed);

// For the parsers.
namespace line_parsing {

// No sub-leaf named: the line is the leaf's next sub-leaf.
constexpr int64_t noSubLeaf = -1;

LineKind answer(ParsedLine& parsed, uint32_t leaf, const CpuidLeaf& words, int64_t subLeaf);
LineKind damaged(ParsedLine& parsed, const char* format, ...);

// A register's word missing or not eight hex digits, at the cursor.
void damagedWord(ParsedLine& parsed, int index, const char* at);

// The four words in register order, each read by readOne(reader, index,
// value); on a word it cannot read, parsed says which and false.
template <typename ReadOne>
bool readRegisters(WordReader& reader, CpuidLeaf& words, ParsedLine& parsed, ReadOne readOne) {
    uint32_t* const values[4] = {&words.eax, &words.ebx, &words.ecx, &words.edx};
    for (int index = 0; index < 4; ++index) {
        if (!readOne(reader, index, *values[index])) {
            damagedWord(parsed, index, reader.cursor());
            return false;
        }
    }
    return true;
}

// Formats whose line ends after EDX (a comment aside).
LineKind answerAtEnd(ParsedLine& parsed, const WordReader& reader, uint32_t leaf,
                     const CpuidLeaf& words, int64_t subLeaf, char commentStart = '\0');

}  // namespace line_parsing

}  // namespace tarvix::replay
