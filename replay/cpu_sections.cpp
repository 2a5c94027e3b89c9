#include "cpu_sections.h"

#include <string.h>

#include "line_text.h"

namespace tarvix::replay {

namespace {

// A decimal number of at most nine digits, then end; false otherwise.
bool decimalThen(const char* text, const char* end, uint32_t& number) {
    size_t length = 0;
    uint32_t value = 0;
    while (isDecimalDigit(text[length]) && length < 9) {
        value = value * 10 + static_cast<uint32_t>(text[length] - '0');
        ++length;
    }
    if (length == 0 || strncmp(text + length, end, strlen(end)) != 0) {
        return false;
    }
    number = value;
    return true;
}

}  // namespace

bool cpuSectionNumber(const char* line, uint32_t& number) {
    if (strncmp(line, "------[", 7) == 0 || strncmp(line, "_____", 5) == 0) {
        const char* named = strstr(line, "Logical CPU #");
        return named != nullptr && decimalThen(named + 13, line[0] == '-' ? " ]" : " _", number);
    }
    return strncmp(line, "CPU ", 4) == 0 && decimalThen(line + 4, ":", number) &&
           *skipBlanks(strchr(line, ':') + 1) == '\0';
}

}  // namespace tarvix::replay
