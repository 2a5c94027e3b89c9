// The characters of a dump's lines and a reader of their words: what every
// leaf line format is written in. Lines are NUL-terminated and hold no other
// NUL (the line reader refuses those).
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

namespace tarvix::replay {

// Leaf numbers and register words are written as this many hex digits by
// every tool whose format is read here.
constexpr size_t wordDigits = 8;

inline bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

inline bool isDecimalDigit(char c) {
    return c >= '0' && c <= '9';
}

inline char lowerCase(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline int hexValue(char c) {
    if (isDecimalDigit(c)) {
        return c - '0';
    }
    const char lower = lowerCase(c);
    return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
}

inline bool isHexDigit(char c) {
    return hexValue(c) >= 0;
}

inline size_t hexRun(const char* text) {
    size_t length = 0;
    while (isHexDigit(text[length])) {
        ++length;
    }
    return length;
}

inline const char* skipBlanks(const char* text) {
    while (isBlank(*text)) {
        ++text;
    }
    return text;
}

// Letters in either case; word is written in lower case.
inline bool startsWith(const char* text, const char* word) {
    for (; *word != '\0'; ++text, ++word) {
        if (*text == '\0' || lowerCase(*text) != *word) {
            return false;
        }
    }
    return true;
}

inline bool startsWithHexPrefix(const char* text) {
    return text[0] == '0' && (text[1] | 0x20) == 'x';
}

inline uint32_t hexNumber(const char* digits, size_t length) {
    uint32_t value = 0;
    for (size_t at = 0; at < length; ++at) {
        value = value << 4 | static_cast<uint32_t>(hexValue(digits[at]));
    }
    return value;
}

// Reads the words of a line one by one, each exactly eight hex digits, and
// says which one is damaged.
class WordReader {
public:
    explicit WordReader(const char* text) : cursor_(text) {}

    const char* cursor() const { return cursor_; }
    void skip(size_t count) { cursor_ += count; }
    void skipBlanks() { cursor_ = replay::skipBlanks(cursor_); }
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

    // From fewest to eight hex digits, then end (a sub-leaf as its tool
    // writes it); false and nothing taken otherwise.
    bool number(size_t fewest, const char* end, uint32_t& value) {
        const size_t length = hexRun(cursor_);
        if (length < fewest || length > wordDigits || !startsWith(cursor_ + length, end)) {
            return false;
        }
        value = hexNumber(cursor_, length);
        cursor_ += length + strlen(end);
        return true;
    }

private:
    const char* cursor_;
};

}  // namespace tarvix::replay
