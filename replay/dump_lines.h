// Hands out a dump's lines one by one from its bytes: without their line
// ends (LF, CRLF or CR), after a byte-order mark, UTF-16 (little- or
// big-endian, told by its mark) as UTF-8, in bounded memory whatever the
// input. Plain C runtime only.
#pragma once

#include <stddef.h>

#include "dump_reader.h"

namespace tarvix::replay {

// A longer line is refused rather than held.
constexpr size_t longestLine = 64 * 1024;

// A line as read: its bytes, followed by a NUL that is not part of it.
struct DumpLine {
    const char* text;
    size_t length;
    // A NUL among its bytes: no line of any format holds one.
    bool holdsNul;
    // From 1, counting every line end: LF, CRLF or CR.
    unsigned long number;
};

// NULs in most even or most odd bytes and few others: text written as
// UTF-16, read as bytes.
bool looksLikeUtf16(const DumpLine& line);

class LineReader {
public:
    // The bytes of buffers the reader works in.
    static size_t bufferBytes();
    // buffers: bufferBytes() of memory the caller keeps for the reading, or
    // null to take them from the heap.
    explicit LineReader(const ByteSource& source, char* buffers = nullptr);
    ~LineReader();
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // False when there was no memory for the buffers; nothing can be read.
    bool ready() const { return buffers_ != nullptr; }

    enum Outcome { lineRead, endOfInput, lineTooLong, readFailed, halfCharacter };

    // The next line that is not empty; it stays valid until the next call.
    Outcome next(DumpLine& line);
    // Whether the text is UTF-16, read as UTF-8 (known after the first line).
    bool decodesUtf16() const { return encoding_ != Encoding::bytes && encoding_ != Encoding::unknown; }
    // The line being read, for an outcome that has no line.
    unsigned long lineNumber() const { return lineNumber_; }

private:
    enum class Encoding { unknown, bytes, utf16LittleEndian, utf16BigEndian };

    // Fills the chunk with the next bytes as UTF-8; 0 at the end.
    Outcome fill();
    // Past line ends at the position, counting them; true when they took
    // the rest of the chunk.
    bool skipLineEnds();
    // Past the line end at the position, which ends the line handed out.
    void endLine();
    long readBytes(char* buffer, size_t size);
    void takeEncoding();
    Outcome decodeUtf16();
    void putCodePoint(unsigned long codePoint);

    const ByteSource& source_;
    bool ownsBuffers_;
    char* buffers_;
    char* line_;
    char* chunk_;
    char* raw_;
    Encoding encoding_ = Encoding::unknown;
    size_t position_ = 0;
    size_t filled_ = 0;
    bool atEnd_ = false;
    unsigned long lineNumber_ = 1;
    bool afterCarriageReturn_ = false;

    // UTF-16: bytes of a code unit read but not yet decoded, and a high
    // surrogate waiting for its low one (0 when none).
    size_t rawKept_ = 0;
    unsigned highSurrogate_ = 0;
};

}  // namespace tarvix::replay
