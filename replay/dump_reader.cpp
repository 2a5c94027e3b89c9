#include "dump_reader.h"

#include <ctype.h>
#include <string.h>

namespace tarvix::replay {

namespace {

struct LineScanner {
    const char* cursor;

    void skipSpaces() {
        while (*cursor == ' ' || *cursor == '\t' || *cursor == '\r') {
            ++cursor;
        }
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
        while (isxdigit(static_cast<unsigned char>(*cursor))) {
            if (++digits > 8) {
                return false;
            }
            const char c = static_cast<char>(tolower(static_cast<unsigned char>(*cursor++)));
            value = value * 16 + static_cast<uint32_t>(c <= '9' ? c - '0' : c - 'a' + 10);
        }
        return digits > 0;
    }
};

struct LeafLine {
    uint32_t leaf;
    CpuidLeaf answer;
};

// Empty error and no leaf: not a leaf line at all.
std::optional<LeafLine> parseLeafLine(const std::string& line, std::string& error) {
    LineScanner scan{line.c_str()};
    scan.skipSpaces();
    if (!scan.consumeWord("CPUID") || !(*scan.cursor == ' ' || *scan.cursor == '\t')) {
        return std::nullopt;
    }
    LeafLine parsed{};
    scan.skipSpaces();
    if (!scan.hexWord(parsed.leaf)) {
        error = "expected a hex leaf number after CPUID";
        return std::nullopt;
    }
    scan.consume(':');
    scan.skipSpaces();
    uint32_t* const words[4] = {&parsed.answer.eax, &parsed.answer.ebx, &parsed.answer.ecx,
                                &parsed.answer.edx};
    for (int index = 0; index < 4; ++index) {
        if ((index > 0 && !scan.consume('-')) || !scan.hexWord(*words[index])) {
            error = "expected four hex words EAX-EBX-ECX-EDX";
            return std::nullopt;
        }
    }
    return parsed;
}

}  // namespace

DumpReadResult readDump(std::istream& input, const std::string& sourceName) {
    RecordedProcessor processor;
    processor.name = sourceName;
    std::string line;
    size_t lineNumber = 0;
    while (std::getline(input, line)) {
        ++lineNumber;
        std::string error;
        const std::optional<LeafLine> parsed = parseLeafLine(line, error);
        if (!error.empty()) {
            return {std::nullopt, sourceName + ":" + std::to_string(lineNumber) + ": " + error};
        }
        if (!parsed) {
            continue;
        }
        if (parsed->leaf == 0 && processor.leaves.count(0) != 0) {
            break;
        }
        processor.leaves.emplace(parsed->leaf, parsed->answer);
    }
    if (processor.leaves.count(0) == 0) {
        return {std::nullopt, sourceName + ": no leaf 0 in the dump"};
    }
    return {std::move(processor), {}};
}

}  // namespace tarvix::replay
