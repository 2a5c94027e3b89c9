#include "dump_lines.h"

#include <stdlib.h>
#include <string.h>

namespace tarvix::replay {

namespace {

constexpr size_t rawSize = 64 * 1024;
// UTF-16 takes two bytes for what UTF-8 writes in up to three, and a
// surrogate left over from the last chunk may add a replacement character.
constexpr size_t chunkCapacity = rawSize / 2 * 3 + 8;
// The longest byte-order mark: the first bytes are read until there are
// this many, or the input ends.
constexpr size_t longestMark = 3;
constexpr unsigned long replacementCharacter = 0xFFFD;
// Two characters: a lone NUL says nothing of an encoding.
constexpr size_t shortestUtf16Guess = 4;

bool startsWithBytes(const char* text, size_t length, const char* bytes, size_t count) {
    return length >= count && memcmp(text, bytes, count) == 0;
}

}  // namespace

size_t LineReader::bufferBytes() {
    return longestLine + 1 + chunkCapacity + rawSize;
}

LineReader::LineReader(const ByteSource& source, char* buffers)
    : source_(source),
      ownsBuffers_(buffers == nullptr),
      buffers_(buffers != nullptr ? buffers : static_cast<char*>(malloc(bufferBytes()))),
      line_(buffers_),
      chunk_(buffers_ + longestLine + 1),
      raw_(chunk_ + chunkCapacity) {}

LineReader::~LineReader() {
    if (ownsBuffers_) {
        free(buffers_);
    }
}

long LineReader::readBytes(char* buffer, size_t size) {
    const long got = source_.read(source_.context, buffer, size);
    if (got == 0) {
        atEnd_ = true;
    }
    return got;
}

LineReader::Outcome LineReader::next(DumpLine& line) {
    size_t length = 0;
    bool holdsNul = false;
    for (;;) {
        if (position_ == filled_) {
            const Outcome filling = fill();
            if (filling == endOfInput && length > 0) {
                line_[length] = '\0';
                line = DumpLine{line_, length, holdsNul, lineNumber_};
                return lineRead;
            }
            if (filling != lineRead) {
                return filling;
            }
        }
        if (length == 0 && skipLineEnds()) {
            continue;
        }
        const size_t start = position_;
        for (; position_ < filled_; ++position_) {
            const char c = chunk_[position_];
            if (static_cast<unsigned char>(c) <= '\r') {
                if (c == '\n' || c == '\r') {
                    break;
                }
                holdsNul = holdsNul || c == '\0';
            }
        }
        const size_t span = position_ - start;
        if (length + span > longestLine) {
            return lineTooLong;
        }
        if (position_ < filled_ && length == 0) {
            // The whole line is in the chunk: it is handed out where it is.
            line = DumpLine{chunk_ + start, span, holdsNul, lineNumber_};
            endLine();
            chunk_[position_ - 1] = '\0';
            return lineRead;
        }
        memcpy(line_ + length, chunk_ + start, span);
        length += span;
        if (position_ < filled_) {
            line_[length] = '\0';
            line = DumpLine{line_, length, holdsNul, lineNumber_};
            endLine();
            return lineRead;
        }
    }
}

void LineReader::endLine() {
    afterCarriageReturn_ = chunk_[position_++] == '\r';
    ++lineNumber_;
}

bool LineReader::skipLineEnds() {
    // Empty lines cost a compare or two each: a dump of nothing but line
    // ends is read as fast as its bytes.
    const char* const chunk = chunk_;
    size_t at = position_;
    unsigned long number = lineNumber_;
    bool afterCarriageReturn = afterCarriageReturn_;
    for (; at < filled_; ++at) {
        const char c = chunk[at];
        if (c == '\n') {
            number += afterCarriageReturn ? 0 : 1;
            afterCarriageReturn = false;
        } else if (c == '\r') {
            ++number;
            afterCarriageReturn = true;
        } else {
            afterCarriageReturn = false;
            break;
        }
    }
    position_ = at;
    lineNumber_ = number;
    afterCarriageReturn_ = afterCarriageReturn;
    return at == filled_;
}

LineReader::Outcome LineReader::fill() {
    position_ = 0;
    filled_ = 0;
    if (atEnd_ && rawKept_ == 0) {
        return endOfInput;
    }
    if (encoding_ == Encoding::unknown) {
        while (filled_ < longestMark && !atEnd_) {
            const long got = readBytes(chunk_ + filled_, rawSize - filled_);
            if (got < 0) {
                return readFailed;
            }
            filled_ += static_cast<size_t>(got);
        }
        takeEncoding();
    } else if (encoding_ == Encoding::bytes) {
        const long got = readBytes(chunk_, rawSize);
        if (got < 0) {
            return readFailed;
        }
        filled_ = static_cast<size_t>(got);
    }
    if (encoding_ != Encoding::bytes) {
        const Outcome decoded = decodeUtf16();
        if (decoded != lineRead) {
            return decoded;
        }
    }
    return position_ < filled_ ? lineRead : endOfInput;
}

void LineReader::takeEncoding() {
    encoding_ = Encoding::bytes;
    if (startsWithBytes(chunk_, filled_, "\xEF\xBB\xBF", 3)) {
        position_ = 3;
        return;
    }
    const bool littleEndian = startsWithBytes(chunk_, filled_, "\xFF\xFE", 2);
    if (littleEndian || startsWithBytes(chunk_, filled_, "\xFE\xFF", 2)) {
        encoding_ = littleEndian ? Encoding::utf16LittleEndian : Encoding::utf16BigEndian;
        rawKept_ = filled_ - 2;
        memcpy(raw_, chunk_ + 2, rawKept_);
        filled_ = 0;
    }
}

LineReader::Outcome LineReader::decodeUtf16() {
    const bool littleEndian = encoding_ == Encoding::utf16LittleEndian;
    for (;;) {
        if (!atEnd_) {
            const long got = readBytes(raw_ + rawKept_, rawSize - rawKept_);
            if (got < 0) {
                return readFailed;
            }
            rawKept_ += static_cast<size_t>(got);
        }
        size_t at = 0;
        for (; at + 1 < rawKept_; at += 2) {
            const unsigned first = static_cast<unsigned char>(raw_[at]);
            const unsigned second = static_cast<unsigned char>(raw_[at + 1]);
            const unsigned unit = littleEndian ? second << 8 | first : first << 8 | second;
            const bool high = unit >= 0xD800 && unit < 0xDC00;
            const bool low = unit >= 0xDC00 && unit < 0xE000;
            if (highSurrogate_ != 0 && low) {
                putCodePoint(0x10000 + ((highSurrogate_ - 0xD800ul) << 10) + (unit - 0xDC00));
                highSurrogate_ = 0;
                continue;
            }
            if (highSurrogate_ != 0) {
                putCodePoint(replacementCharacter);
            }
            highSurrogate_ = high ? unit : 0;
            if (!high) {
                putCodePoint(low ? replacementCharacter : unit);
            }
        }
        rawKept_ -= at;
        memmove(raw_, raw_ + at, rawKept_);
        if (atEnd_) {
            if (highSurrogate_ != 0) {
                putCodePoint(replacementCharacter);
                highSurrogate_ = 0;
            }
            // A byte left over is reported once the lines before it are read.
            return rawKept_ != 0 && filled_ == 0 ? halfCharacter : lineRead;
        }
        if (filled_ > 0) {
            return lineRead;
        }
    }
}

void LineReader::putCodePoint(unsigned long codePoint) {
    char* out = chunk_ + filled_;
    if (codePoint < 0x80) {
        out[0] = static_cast<char>(codePoint);
        filled_ += 1;
    } else if (codePoint < 0x800) {
        out[0] = static_cast<char>(0xC0 | codePoint >> 6);
        out[1] = static_cast<char>(0x80 | (codePoint & 0x3F));
        filled_ += 2;
    } else if (codePoint < 0x10000) {
        out[0] = static_cast<char>(0xE0 | codePoint >> 12);
        out[1] = static_cast<char>(0x80 | (codePoint >> 6 & 0x3F));
        out[2] = static_cast<char>(0x80 | (codePoint & 0x3F));
        filled_ += 3;
    } else {
        out[0] = static_cast<char>(0xF0 | codePoint >> 18);
        out[1] = static_cast<char>(0x80 | (codePoint >> 12 & 0x3F));
        out[2] = static_cast<char>(0x80 | (codePoint >> 6 & 0x3F));
        out[3] = static_cast<char>(0x80 | (codePoint & 0x3F));
        filled_ += 4;
    }
}

bool looksLikeUtf16(const DumpLine& line) {
    size_t nulsAt[2] = {0, 0};
    for (size_t at = 0; at < line.length; ++at) {
        nulsAt[at % 2] += line.text[at] == '\0' ? 1 : 0;
    }
    // Most characters of a dump are ASCII: their other byte is NUL, and
    // few characters have a NUL in the byte that is theirs.
    const size_t positions[2] = {(line.length + 1) / 2, line.length / 2};
    for (int parity = 0; parity < 2; ++parity) {
        if (line.length >= shortestUtf16Guess && nulsAt[parity] * 2 > positions[parity] &&
            nulsAt[1 - parity] * 4 < nulsAt[parity]) {
            return true;
        }
    }
    return false;
}

}  // namespace tarvix::replay
