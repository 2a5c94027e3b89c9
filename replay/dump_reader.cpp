#include "dump_reader.h"

#include <errno.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

namespace tarvix::replay {

namespace {

// A longer line is refused rather than held.
constexpr size_t longestLine = 64 * 1024;
constexpr size_t chunkSize = 64 * 1024;
// Leaf numbers and register words are written as this many hex digits by
// every tool whose format is read here.
constexpr size_t wordDigits = 8;
// libcpuid's decimal index, also for ext_cpuid[N] = 0x80000000 + N.
constexpr uint64_t highestLibcpuidIndex = firstExtendedLeaf - 1;
constexpr const char* const registerNames[4] = {"EAX", "EBX", "ECX", "EDX"};

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

bool isDecimalDigit(char c) {
    return c >= '0' && c <= '9';
}

char lowerCase(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

int hexValue(char c) {
    if (isDecimalDigit(c)) {
        return c - '0';
    }
    const char lower = lowerCase(c);
    return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
}

bool isHexDigit(char c) {
    return hexValue(c) >= 0;
}

size_t hexRun(const char* text) {
    size_t length = 0;
    while (isHexDigit(text[length])) {
        ++length;
    }
    return length;
}

const char* skipBlanks(const char* text) {
    while (isBlank(*text)) {
        ++text;
    }
    return text;
}

// Letters in either case; word is written in lower case.
bool startsWith(const char* text, const char* word) {
    for (; *word != '\0'; ++text, ++word) {
        if (*text == '\0' || lowerCase(*text) != *word) {
            return false;
        }
    }
    return true;
}

bool startsWithHexPrefix(const char* text) {
    return text[0] == '0' && (text[1] | 0x20) == 'x';
}

uint32_t hexNumber(const char* digits, size_t length) {
    uint32_t value = 0;
    for (size_t at = 0; at < length; ++at) {
        value = value << 4 | static_cast<uint32_t>(hexValue(digits[at]));
    }
    return value;
}

// What one line of a dump holds.
struct ParsedLine {
    enum Kind { notLeafLine, leafAnswer, damaged } kind = notLeafLine;
    uint32_t leaf = 0;
    uint32_t subLeaf = 0;
    // A format that names no sub-leaf: a leaf's lines are its sub-leaves 0,
    // 1, 2, ... in order.
    bool subLeafInOrder = false;
    CpuidLeaf answer = {};
    char error[128] = {};
};

ParsedLine damagedLine(const char* format, ...) {
    ParsedLine parsed;
    parsed.kind = ParsedLine::damaged;
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(parsed.error, sizeof parsed.error, format, arguments);
    va_end(arguments);
    return parsed;
}

// Reads the words of a line one by one, each exactly eight hex digits, and
// says which one is damaged.
class WordReader {
public:
    explicit WordReader(const char* text) : cursor_(text) {}

    const char* cursor() const { return cursor_; }
    void skip(size_t count) { cursor_ += count; }
    void skipBlanks() { cursor_ = tarvix::replay::skipBlanks(cursor_); }
    bool blankFollows() const { return isBlank(*cursor_); }

    // "name" (any case) and what follows it, else false.
    bool take(const char* word) {
        if (!startsWith(cursor_, word)) {
            return false;
        }
        cursor_ += strlen(word);
        return true;
    }

    // Eight hex digits that end at a blank, at the end or at one of ends.
    bool word(uint32_t& value, const char* ends = "") {
        const size_t length = hexRun(cursor_);
        const char next = cursor_[length];
        if (length != wordDigits ||
            (next != '\0' && !isBlank(next) && strchr(ends, next) == nullptr)) {
            return false;
        }
        value = hexNumber(cursor_, length);
        cursor_ += length;
        return true;
    }

    bool atEnd() const { return *tarvix::replay::skipBlanks(cursor_) == '\0'; }

private:
    const char* cursor_;
};

ParsedLine wordProblem(const char* name, const char* at) {
    return *skipBlanks(at) == '\0' ? damagedLine("%s is missing", name)
                                   : damagedLine("%s is not eight hex digits", name);
}

// No sub-leaf named is noSubLeaf: the line is the leaf's next sub-leaf.
constexpr int64_t noSubLeaf = -1;

ParsedLine answerOf(uint32_t leaf, const CpuidLeaf& answer, int64_t subLeaf) {
    ParsedLine parsed;
    parsed.kind = ParsedLine::leafAnswer;
    parsed.leaf = leaf;
    parsed.subLeafInOrder = subLeaf == noSubLeaf;
    parsed.subLeaf = parsed.subLeafInOrder ? 0 : static_cast<uint32_t>(subLeaf);
    parsed.answer = answer;
    return parsed;
}

// The four words in register order, each read by readOne(reader, index).
template <typename ReadOne>
bool readRegisters(WordReader& reader, CpuidLeaf& answer, ParsedLine& problem, ReadOne readOne) {
    uint32_t* const words[4] = {&answer.eax, &answer.ebx, &answer.ecx, &answer.edx};
    for (int index = 0; index < 4; ++index) {
        if (!readOne(reader, index, *words[index])) {
            problem = wordProblem(registerNames[index], reader.cursor());
            return false;
        }
    }
    return true;
}

// Formats whose line ends after EDX (a comment aside).
ParsedLine endOfWords(const WordReader& reader, uint32_t leaf, const CpuidLeaf& answer,
                      int64_t subLeaf, char commentStart = '\0') {
    const char* rest = skipBlanks(reader.cursor());
    if (*rest != '\0' && *rest != commentStart) {
        return damagedLine("an extra word after EDX");
    }
    return answerOf(leaf, answer, subLeaf);
}

// AIDA64 and InstLatx64: "CPUID 00000001: EAX-EBX-ECX-EDX", any blanks
// around the colon or none, then "[SL nn]" for a sub-leaf and any text.
// The word after CPUID is a leaf number when it is eight hex digits; one of
// hex digits with a digit 0-9 or a 0x in it is a damaged leaf number, and
// any other word ("Manufacturer", "Decade") is a header's.
ParsedLine parseAidaLine(const char* line) {
    WordReader reader(line);
    if (!reader.take("cpuid") || !reader.blankFollows()) {
        return {};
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
            return damagedLine("the leaf number is not eight hex digits");
        }
        return {};
    }
    const uint32_t leaf = hexNumber(digits, length);
    reader.skip(static_cast<size_t>(digits + length - reader.cursor()));
    reader.skipBlanks();
    reader.take(":");
    reader.skipBlanks();
    CpuidLeaf answer{};
    ParsedLine problem;
    if (!readRegisters(reader, answer, problem, [](WordReader& words, int index, uint32_t& value) {
            return (index == 0 || words.take("-")) && words.word(value, "-");
        })) {
        return problem;
    }
    if (reader.take("-")) {
        return damagedLine("an extra word after EDX");
    }
    reader.skipBlanks();
    int64_t subLeaf = noSubLeaf;
    if (reader.take("[sl")) {
        reader.skipBlanks();
        const size_t subLeafLength = hexRun(reader.cursor());
        if (subLeafLength == 0 || subLeafLength > wordDigits ||
            reader.cursor()[subLeafLength] != ']') {
            return damagedLine("the sub-leaf after [SL is not hex digits and ]");
        }
        subLeaf = hexNumber(reader.cursor(), subLeafLength);
    }
    return answerOf(leaf, answer, subLeaf);
}

// A sub-leaf after its prefix: one to eight hex digits, then end.
bool subLeafNumber(WordReader& reader, const char* end, uint32_t& value) {
    const size_t length = hexRun(reader.cursor());
    if (length == 0 || length > wordDigits) {
        return false;
    }
    value = hexNumber(reader.cursor(), length);
    reader.skip(length);
    return reader.take(end);
}

// The cpuid tool's raw output: "0x00000001 0x00: eax=0x... ebx=0x...
// ecx=0x... edx=0x...", or in older versions "0x00000001: eax=0x...", where
// a leaf's first line is its sub-leaf 0 (a repeated leaf keeps that one).
ParsedLine parseCpuidRawLine(const char* line) {
    WordReader reader(line);
    if (!startsWithHexPrefix(line) || !isHexDigit(line[2])) {
        return {};
    }
    reader.skip(2);
    uint32_t leaf = 0;
    if (!reader.word(leaf, ":")) {
        return damagedLine("the leaf number is not eight hex digits");
    }
    int64_t subLeaf = noSubLeaf;
    if (!reader.take(":")) {
        reader.skipBlanks();
        uint32_t named = 0;
        if (!reader.take("0x") || !subLeafNumber(reader, ":", named)) {
            return damagedLine("expected a sub-leaf \"0xNN:\" or \":\" after the leaf");
        }
        subLeaf = named;
    }
    CpuidLeaf answer{};
    ParsedLine problem;
    if (!readRegisters(reader, answer, problem, [](WordReader& words, int index, uint32_t& value) {
            const char* const prefixes[4] = {"eax=0x", "ebx=0x", "ecx=0x", "edx=0x"};
            words.skipBlanks();
            return words.take(prefixes[index]) && words.word(value);
        })) {
        return problem;
    }
    return endOfWords(reader, leaf, answer, subLeaf);
}

// libcpuid's raw format: "basic_cpuid[1]=EAX EBX ECX EDX", and
// "ext_cpuid[1]=..." for 0x80000001; the index in decimal.
ParsedLine parseLibcpuidLine(const char* line) {
    WordReader reader(line);
    uint32_t base = 0;
    if (reader.take("basic_cpuid[")) {
        base = 0;
    } else if (reader.take("ext_cpuid[")) {
        base = firstExtendedLeaf;
    } else {
        return {};
    }
    const char* digits = reader.cursor();
    uint64_t index = 0;
    size_t length = 0;
    for (; isDecimalDigit(digits[length]); ++length) {
        // Stops growing once out of range, so that it cannot wrap.
        if (index <= highestLibcpuidIndex) {
            index = index * 10 + static_cast<uint64_t>(digits[length] - '0');
        }
    }
    if (length == 0) {
        return damagedLine("expected a decimal index after \"[\"");
    }
    if (index > highestLibcpuidIndex) {
        return damagedLine("the index %.*s is out of range (at most %lu)",
                           static_cast<int>(length < 24 ? length : 24), digits,
                           static_cast<unsigned long>(highestLibcpuidIndex));
    }
    reader.skip(length);
    if (!reader.take("]=")) {
        return damagedLine("expected \"]=\" after the index");
    }
    CpuidLeaf answer{};
    ParsedLine problem;
    if (!readRegisters(reader, answer, problem, [](WordReader& words, int index, uint32_t& value) {
            if (index > 0 && !words.blankFollows()) {
                return false;
            }
            words.skipBlanks();
            return words.word(value);
        })) {
        return problem;
    }
    return endOfWords(reader, base + static_cast<uint32_t>(index), answer, 0);
}

// x86info's raw dump: "eax in: 0x00000001, eax = 000306a9 ebx = 00100800
// ecx = 7fbae3ff edx = bfebfbff", with ", ecx in: 0x..." after the leaf
// for a sub-leaf.
ParsedLine parseX86infoLine(const char* line) {
    WordReader reader(line);
    if (!reader.take("eax in:")) {
        return {};
    }
    reader.skipBlanks();
    uint32_t leaf = 0;
    if (!reader.take("0x") || !reader.word(leaf, ",")) {
        return damagedLine("the leaf number is not 0x and eight hex digits");
    }
    reader.take(",");
    reader.skipBlanks();
    uint32_t subLeaf = 0;
    if (reader.take("ecx in:")) {
        reader.skipBlanks();
        if (!reader.take("0x") || !subLeafNumber(reader, ",", subLeaf)) {
            return damagedLine("expected a sub-leaf \"0xNN,\" after \"ecx in:\"");
        }
    }
    CpuidLeaf answer{};
    ParsedLine problem;
    if (!readRegisters(reader, answer, problem, [](WordReader& words, int index, uint32_t& value) {
            const char* const names[4] = {"eax", "ebx", "ecx", "edx"};
            words.skipBlanks();
            if (!words.take(names[index])) {
                return false;
            }
            words.skipBlanks();
            if (!words.take("=")) {
                return false;
            }
            words.skipBlanks();
            return words.word(value);
        })) {
        return problem;
    }
    return endOfWords(reader, leaf, answer, subLeaf);
}

// Intel SDE's CPUID input: "00000001 ******** => EAX EBX ECX EDX", the
// second column the sub-leaf ("********" for any), "#" a comment. A line of
// hex digits, a blank and "=>" later on is taken as one.
ParsedLine parseSdeLine(const char* line) {
    const size_t leafLength = hexRun(line);
    const char* arrow = strstr(line, "=>");
    const char* comment = strchr(line, '#');
    if (leafLength == 0 || !isBlank(line[leafLength]) || arrow == nullptr ||
        (comment != nullptr && comment < arrow)) {
        return {};
    }
    if (leafLength != wordDigits) {
        return damagedLine("the leaf number is not eight hex digits");
    }
    const uint32_t leaf = hexNumber(line, leafLength);
    WordReader reader(line + leafLength);
    reader.skipBlanks();
    uint32_t subLeaf = 0;
    if (!reader.take("********") && !reader.word(subLeaf)) {
        return damagedLine("the sub-leaf is not eight hex digits or ********");
    }
    reader.skipBlanks();
    if (!reader.take("=>")) {
        return damagedLine("expected \"=>\" after the sub-leaf");
    }
    CpuidLeaf answer{};
    ParsedLine problem;
    if (!readRegisters(reader, answer, problem, [](WordReader& words, int, uint32_t& value) {
            words.skipBlanks();
            return words.word(value, "#");
        })) {
        return problem;
    }
    return endOfWords(reader, leaf, answer, subLeaf, '#');
}

ParsedLine parseLine(const char* line) {
    const char* text = skipBlanks(line);
    using Parser = ParsedLine (*)(const char*);
    constexpr Parser parsers[] = {parseAidaLine, parseCpuidRawLine, parseLibcpuidLine,
                                  parseX86infoLine, parseSdeLine};
    for (const Parser parse : parsers) {
        const ParsedLine parsed = parse(text);
        if (parsed.kind != ParsedLine::notLeafLine) {
            return parsed;
        }
    }
    return {};
}

void describe(DumpError& error, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(error.message, sizeof error.message, format, arguments);
    va_end(arguments);
}

// Hands out a source's lines one by one, without their line ends (LF, CRLF
// or CR), into a buffer of longestLine + 1 bytes.
class LineReader {
public:
    LineReader(const ByteSource& source, char* line, char* chunk)
        : source_(source), line_(line), chunk_(chunk) {}

    enum Outcome { lineRead, endOfInput, lineTooLong, readFailed };

    Outcome next() {
        size_t length = 0;
        for (;;) {
            if (position_ == filled_) {
                const long got = source_.read(source_.context, chunk_, chunkSize);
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
            if (lineFeedEndsCarriageReturn_) {
                lineFeedEndsCarriageReturn_ = false;
                if (chunk_[position_] == '\n') {
                    ++position_;
                    continue;
                }
            }
            const size_t start = position_;
            while (position_ < filled_ && chunk_[position_] != '\n' && chunk_[position_] != '\r') {
                ++position_;
            }
            const size_t span = position_ - start;
            if (length + span > longestLine) {
                return lineTooLong;
            }
            memcpy(line_ + length, chunk_ + start, span);
            length += span;
            if (position_ < filled_) {
                lineFeedEndsCarriageReturn_ = chunk_[position_] == '\r';
                ++position_;
                line_[length] = '\0';
                return lineRead;
            }
        }
    }

private:
    const ByteSource& source_;
    char* line_;
    char* chunk_;
    size_t position_ = 0;
    size_t filled_ = 0;
    bool lineFeedEndsCarriageReturn_ = false;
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

constexpr const char byteOrderMark[] = "\xEF\xBB\xBF";

bool readLines(LineReader& lines, char* line, const char* sourceName,
               RecordedProcessor& processor, DumpError& error) {
    unsigned long lineNumber = 0;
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
            describe(error, "%s:%lu: a line longer than %lu bytes", sourceName, lineNumber,
                     static_cast<unsigned long>(longestLine));
            return false;
        }
        const bool marked = lineNumber == 1 && strncmp(line, byteOrderMark, 3) == 0;
        const ParsedLine parsed = parseLine(marked ? line + 3 : line);
        if (parsed.kind == ParsedLine::damaged) {
            describe(error, "%s:%lu: %s", sourceName, lineNumber, parsed.error);
            return false;
        }
        if (parsed.kind == ParsedLine::notLeafLine) {
            continue;
        }
        const bool startsProcessor =
            parsed.leaf == 0 && (parsed.subLeaf == 0 || parsed.subLeafInOrder);
        if (!processor.has(0) && !startsProcessor) {
            describe(error, "%s:%lu: %s %08lX comes before the processor's leaf 0", sourceName,
                     lineNumber, parsed.subLeaf == 0 ? "leaf" : "a sub-leaf of leaf",
                     static_cast<unsigned long>(parsed.leaf));
            return false;
        }
        if (startsProcessor && processor.has(0)) {
            break;
        }
        const uint32_t subLeaf =
            parsed.subLeafInOrder ? processor.subLeavesOf(parsed.leaf) : parsed.subLeaf;
        if (!processor.add(parsed.leaf, subLeaf, parsed.answer)) {
            describe(error, "%s:%lu: more than %lu leaves and sub-leaves for one processor",
                     sourceName, lineNumber, static_cast<unsigned long>(RecordedProcessor::capacity));
            return false;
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
    processor.clear();
    error.message[0] = '\0';
    char* buffers = static_cast<char*>(malloc(longestLine + 1 + chunkSize));
    if (buffers == nullptr) {
        describe(error, "%s: no memory to read it", sourceName);
        return false;
    }
    LineReader lines(source, buffers, buffers + longestLine + 1);
    const bool read = readLines(lines, buffers, sourceName, processor, error);
    free(buffers);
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
    struct stat status;
    if (stat(path, &status) == 0 && S_ISDIR(status.st_mode)) {
        describe(error, "%s: is a directory, not a dump", path);
        return false;
    }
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
