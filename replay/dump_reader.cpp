#include "dump_reader.h"

#include <ctype.h>
#include <errno.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>

#include <array>

namespace tarvix::replay {

namespace {

constexpr uint32_t extendedLeafBase = firstExtendedLeaf;
// A longer line is refused rather than held.
constexpr size_t longestLine = 64 * 1024;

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

ParsedLine parseLine(const char* line) {
    LineScanner scan{line};
    scan.skipSpaces();
    for (ParsedLine (*parse)(LineScanner) : {parseKeywordLine, parseRawCpuidLine, parseLibcpuidLine}) {
        const ParsedLine parsed = parse(scan);
        if (parsed.kind != ParsedLine::notLeafLine) {
            return parsed;
        }
    }
    return notLeafLine();
}

void describe(DumpError& error, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(error.message, sizeof error.message, format, arguments);
    va_end(arguments);
}

// Hands out a source's lines one by one, without their line ends, into a
// buffer of longestLine + 1 bytes.
class LineReader {
public:
    LineReader(const ByteSource& source, char* line) : source_(source), line_(line) {}

    enum Outcome { lineRead, endOfInput, lineTooLong, readFailed };

    Outcome next() {
        size_t length = 0;
        for (;;) {
            if (position_ == filled_) {
                const long got = source_.read(source_.context, chunk_, sizeof chunk_);
                if (got < 0) {
                    return readFailed;
                }
                if (got == 0) {
                    line_[length] = '\0';
                    return length > 0 ? lineRead : endOfInput;
                }
                position_ = 0;
                filled_ = static_cast<size_t>(got);
            }
            const char c = chunk_[position_++];
            if (c == '\n') {
                line_[length] = '\0';
                return lineRead;
            }
            if (length == longestLine) {
                return lineTooLong;
            }
            line_[length++] = c;
        }
    }

private:
    const ByteSource& source_;
    char* line_;
    char chunk_[4096];
    size_t position_ = 0;
    size_t filled_ = 0;
};

long readStream(void* context, char* buffer, size_t size) {
    FILE* stream = static_cast<FILE*>(context);
    const size_t got = fread(buffer, 1, size, stream);
    return got == 0 && ferror(stream) ? -1 : static_cast<long>(got);
}

struct Text {
    const char* next;
    size_t left;
};

long readText(void* context, char* buffer, size_t size) {
    Text* text = static_cast<Text*>(context);
    const size_t given = size < text->left ? size : text->left;
    memcpy(buffer, text->next, given);
    text->next += given;
    text->left -= given;
    return static_cast<long>(given);
}

bool readLines(LineReader& lines, char* line, const char* sourceName,
               RecordedProcessor& processor, DumpError& error) {
    size_t lineNumber = 0;
    for (;;) {
        const LineReader::Outcome outcome = lines.next();
        ++lineNumber;
        if (outcome == LineReader::endOfInput) {
            break;
        }
        if (outcome == LineReader::readFailed) {
            describe(error, "%s: cannot read it", sourceName);
            return false;
        }
        if (outcome == LineReader::lineTooLong) {
            describe(error, "%s:%lu: a line longer than %lu bytes", sourceName,
                     static_cast<unsigned long>(lineNumber), static_cast<unsigned long>(longestLine));
            return false;
        }
        const ParsedLine parsed = parseLine(line);
        if (parsed.kind == ParsedLine::malformed) {
            describe(error, "%s:%lu: %s", sourceName, static_cast<unsigned long>(lineNumber),
                     parsed.error);
            return false;
        }
        if (parsed.kind != ParsedLine::leafAnswer) {
            continue;
        }
        if (parsed.leaf.leaf == 0 && processor.has(0)) {
            break;
        }
        if (!processor.has(parsed.leaf.leaf)) {
            processor.set(parsed.leaf.leaf, parsed.leaf.answer);
        }
    }
    if (!processor.has(0)) {
        describe(error, "%s: no leaf 0 in the dump", sourceName);
        return false;
    }
    return true;
}

}  // namespace

bool readDump(const ByteSource& source, const char* sourceName, RecordedProcessor& processor,
              DumpError& error) {
    processor = RecordedProcessor{};
    error.message[0] = '\0';
    char* line = static_cast<char*>(malloc(longestLine + 1));
    if (line == nullptr) {
        describe(error, "%s: no memory to read it", sourceName);
        return false;
    }
    LineReader lines(source, line);
    const bool read = readLines(lines, line, sourceName, processor, error);
    free(line);
    return read;
}

bool readDumpStream(FILE* stream, const char* sourceName, RecordedProcessor& processor,
                    DumpError& error) {
    return readDump(ByteSource{readStream, stream}, sourceName, processor, error);
}

bool readDumpText(const char* text, size_t length, const char* sourceName,
                  RecordedProcessor& processor, DumpError& error) {
    Text remaining{text, length};
    return readDump(ByteSource{readText, &remaining}, sourceName, processor, error);
}

bool readDumpFile(const char* path, RecordedProcessor& processor, DumpError& error) {
    FILE* file = fopen(path, "rb");
    if (file == nullptr) {
        describe(error, "%s: cannot open it: %s", path, strerror(errno));
        return false;
    }
    const bool read = readDumpStream(file, path, processor, error);
    fclose(file);
    return read;
}

}  // namespace tarvix::replay
