#include "leaf_line.h"

#include <stdarg.h>
#include <stdio.h>

#include "formats/formats.h"

namespace tarvix::replay {

namespace line_parsing {

LineKind answer(ParsedLine& parsed, uint32_t leaf, const CpuidLeaf& words, int64_t subLeaf) {
    parsed.leaf = leaf;
    parsed.subLeafInOrder = subLeaf == noSubLeaf;
    parsed.subLeaf = parsed.subLeafInOrder ? 0 : static_cast<uint32_t>(subLeaf);
    parsed.answer = words;
    return LineKind::leafAnswer;
}

LineKind damaged(ParsedLine& parsed, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(parsed.error, sizeof parsed.error, format, arguments);
    va_end(arguments);
    return LineKind::damaged;
}

void damagedWord(ParsedLine& parsed, int index, const char* at) {
    constexpr const char* const registerNames[4] = {"EAX", "EBX", "ECX", "EDX"};
    damaged(parsed, *skipBlanks(at) == '\0' ? "%s is missing" : "%s is not eight hex digits",
            registerNames[index]);
}

LineKind answerAtEnd(ParsedLine& parsed, const WordReader& reader, uint32_t leaf,
                     const CpuidLeaf& words, int64_t subLeaf, char commentStart) {
    const char* rest = skipBlanks(reader.cursor());
    if (*rest != '\0' && *rest != commentStart) {
        return damaged(parsed, "an extra word after EDX");
    }
    return answer(parsed, leaf, words, subLeaf);
}

}  // namespace line_parsing

LineKind parseLeafLine(const char* line, ParsedLine& parsed) {
    const char* text = skipBlanks(line);
    // Most lines of a long dump are blank or comments: no parser sees them.
    if (*text == '\0' || *text == '#') {
        return LineKind::notLeafLine;
    }
    constexpr LineParser parsers[] = {formats::parseAidaLine, formats::parseCpuidRawLine,
                                      formats::parseLibcpuidLine, formats::parseX86infoLine,
                                      formats::parseSdeLine};
    for (const LineParser parse : parsers) {
        const LineKind kind = parse(text, parsed);
        if (kind != LineKind::notLeafLine) {
            return kind;
        }
    }
    return LineKind::notLeafLine;
}

}  // namespace tarvix::replay
