#include "dump_reader.h"

#include <ctype.h>
#include <errno.h>
#include <string.h>

#include <array>
#include <fstream>

namespace tarvix::replay {

namespace {

constexpr uint32_t extendedLeafBase = 0x80000000u;

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

bool isHexDigit(char c) {
    return isxdigit(static_cast<unsigned char>(c)) != 0;
}

struct LineScanner {
    const char* cursor;

    void skipSpaces() {
        while (isBlank(*cursor)) {
            ++cursor;
        }
    }

    // At least one blank, then all of them.
    bool separator() {
        if (!isBlank(*cursor)) {
            return false;
        }
        skipSpaces();
        return true;
    }

    bool consume(char expected) {
        if (*cursor != expected) {
            return false;
        }
        ++cursor;
        return true;
    }

    bool consumeWord(const char* word) {
        const size_t length = strlen(word);
        if (strncmp(cursor, word, length) != 0) {
            return false;
        }
        cursor += length;
        return true;
    }

    // One to eight hex digits.
    bool hexWord(uint32_t& value) {
        value = 0;
        int digits = 0;
        while (isHexDigit(*cursor)) {
            if (++digits > 8) {
                return false;
            }
            const char c = static_cast<char>(tolower(static_cast<unsigned char>(*cursor++)));
            value = value * 16 + static_cast<uint32_t>(c <= '9' ? c - '0' : c - 'a' + 10);
        }
        return digits > 0;
    }

    // A decimal number below 2^31.
    bool decimalIndex(uint32_t& value) {
        value = 0;
        int digits = 0;
        while (isdigit(static_cast<unsigned char>(*cursor))) {
            value = value * 10 + static_cast<uint32_t>(*cursor++ - '0');
            if (++digits > 10 || value >= extendedLeafBase) {
                return false;
            }
        }
        return digits > 0;
    }
};

struct LeafLine {
    uint32_t leaf;
    CpuidLeaf answer;
};

// What one line of a dump holds.
struct ParsedLine {
    enum Kind { notLeafLine, otherSubLeaf, leafAnswer, malformed } kind;
    LeafLine leaf;
    const char* error;
};

// The four answer words in register order, to fill one by one.
std::array<uint32_t*, 4> registerWords(CpuidLeaf& answer) {
    return {&answer.eax, &answer.ebx, &answer.ecx, &answer.edx};
}

ParsedLine notLeafLine() {
    return {ParsedLine::notLeafLine, {}, nullptr};
}

ParsedLine malformed(const char* error) {
    return {ParsedLine::malformed, {}, error};
}

// "CPUID 00000001: EAX-EBX-ECX-EDX". The leaf must be a word of hex digits
// of its own, so that headers such as "CPUID CPU Name : ..." are no leaves.
ParsedLine parseKeywordLine(LineScanner scan) {
    if (!scan.consumeWord("CPUID") || !scan.separator() || !isHexDigit(*scan.cursor)) {
        return notLeafLine();
    }
    const char* wordEnd = scan.cursor;
    while (isHexDigit(*wordEnd)) {
        ++wordEnd;
    }
    if (*wordEnd != ':' && *wordEnd != '\0' && !isBlank(*wordEnd)) {
        return notLeafLine();
    }
    ParsedLine parsed{ParsedLine::leafAnswer, {}, nullptr};
    if (!scan.hexWord(parsed.leaf.leaf)) {
        return malformed("expected a leaf number of up to 8 hex digits after CPUID");
    }
    scan.consume(':');
    scan.skipSpaces();
    const std::array<uint32_t*, 4> words = registerWords(parsed.leaf.answer);
    for (int index = 0; index < 4; ++index) {
        if ((index > 0 && !scan.consume('-')) || !scan.hexWord(*words[index])) {
            return malformed("expected four hex words EAX-EBX-ECX-EDX");
        }
    }
    return parsed;
}

// "0x00000001 0x00: eax=0x... ebx=0x... ecx=0x... edx=0x...".
ParsedLine parseRawCpuidLine(LineScanner scan) {
    if (!scan.consumeWord("0x") || !isHexDigit(*scan.cursor)) {
        return notLeafLine();
    }
    ParsedLine parsed{ParsedLine::leafAnswer, {}, nullptr};
    uint32_t subLeaf = 0;
    if (!scan.hexWord(parsed.leaf.leaf)) {
        return malformed("expected a leaf number of up to 8 hex digits after 0x");
    }
    if (!scan.separator() || !scan.consumeWord("0x") || !scan.hexWord(subLeaf) ||
        !scan.consume(':')) {
        return malformed("expected a sub-leaf \"0xNN:\" after the leaf");
    }
    const char* const registers[4] = {"eax=0x", "ebx=0x", "ecx=0x", "edx=0x"};
    const std::array<uint32_t*, 4> words = registerWords(parsed.leaf.answer);
    for (int index = 0; index < 4; ++index) {
        if (!scan.separator() || !scan.consumeWord(registers[index]) ||
            !scan.hexWord(*words[index])) {
            return malformed("expected eax=0x... ebx=0x... ecx=0x... edx=0x... after the sub-leaf");
        }
    }
    if (subLeaf != 0) {
        parsed.kind = ParsedLine::otherSubLeaf;
    }
    return parsed;
}

// "basic_cpuid[1]=EAX EBX ECX EDX", "ext_cpuid[1]=..." for 0x80000001.
ParsedLine parseLibcpuidLine(LineScanner scan) {
    uint32_t base = 0;
    if (scan.consumeWord("basic_cpuid[")) {
        base = 0;
    } else if (scan.consumeWord("ext_cpuid[")) {
        base = extendedLeafBase;
    } else {
        return notLeafLine();
    }
    ParsedLine parsed{ParsedLine::leafAnswer, {}, nullptr};
    uint32_t index = 0;
    if (!scan.decimalIndex(index) || !scan.consumeWord("]=")) {
        return malformed("expected a decimal index below 2147483648 and \"]=\"");
    }
    parsed.leaf.leaf = base + index;
    const std::array<uint32_t*, 4> words = registerWords(parsed.leaf.answer);
    for (int word = 0; word < 4; ++word) {
        if ((word > 0 && !scan.separator()) || !scan.hexWord(*words[word])) {
            return malformed("expected four hex words EAX EBX ECX EDX after \"=\"");
        }
    }
    return parsed;
}

ParsedLine parseLine(const std::string& line) {
    LineScanner scan{line.c_str()};
    scan.skipSpaces();
    for (ParsedLine (*parse)(LineScanner) : {parseKeywordLine, parseRawCpuidLine, parseLibcpuidLine}) {
        const ParsedLine parsed = parse(scan);
        if (parsed.kind != ParsedLine::notLeafLine) {
            return parsed;
        }
    }
    return notLeafLine();
}

}  // namespace

DumpReadResult readDump(std::istream& input, const std::string& sourceName) {
    RecordedProcessor processor;
    processor.name = sourceName;
    std::string line;
    size_t lineNumber = 0;
    while (std::getline(input, line)) {
        ++lineNumber;
        const ParsedLine parsed = parseLine(line);
        if (parsed.kind == ParsedLine::malformed) {
            return {std::nullopt,
                    sourceName + ":" + std::to_string(lineNumber) + ": " + parsed.error};
        }
        if (parsed.kind != ParsedLine::leafAnswer) {
            continue;
        }
        if (parsed.leaf.leaf == 0 && processor.leaves.count(0) != 0) {
            break;
        }
        processor.leaves.emplace(parsed.leaf.leaf, parsed.leaf.answer);
    }
    if (input.bad()) {
        return {std::nullopt, sourceName + ": cannot read it"};
    }
    if (processor.leaves.count(0) == 0) {
        return {std::nullopt, sourceName + ": no leaf 0 in the dump"};
    }
    return {std::move(processor), {}};
}

DumpReadResult readDumpFile(const std::string& path) {
    std::ifstream file(path);
    if (!file.is_open()) {
        const int reason = errno;
        return {std::nullopt,
                path + ": cannot open it" + (reason != 0 ? std::string(": ") + strerror(reason) : "")};
    }
    return readDump(file, path);
}

}  // namespace tarvix::replay
