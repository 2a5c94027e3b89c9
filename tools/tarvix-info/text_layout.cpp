#include "text_layout.h"

#include <stdio.h>

namespace tarvix::info {

void writeField(std::ostream& output, const char* label, const std::string& value) {
    char padded[40];
    snprintf(padded, sizeof padded, "%-17s ", label);
    output << padded << value << '\n';
}

void writeWrapped(std::ostream& output, const std::vector<std::string>& names, int columns,
                  const std::string& indent) {
    std::string line = indent;
    for (const std::string& name : names) {
        if (line.size() > indent.size() &&
            line.size() + 1 + name.size() > static_cast<size_t>(columns)) {
            output << line << '\n';
            line = indent;
        }
        line += (line.size() > indent.size() ? " " : "") + name;
    }
    if (line.size() > indent.size()) {
        output << line << '\n';
    }
}

std::string hexWord(uint32_t value) {
    char text[16];
    snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
    return text;
}

std::string hexQuadWord(uint64_t value) {
    char text[24];
    snprintf(text, sizeof text, "0x%016llx", static_cast<unsigned long long>(value));
    return text;
}

std::string printable(const char* text) {
    std::string shown;
    for (const char* c = text; *c != '\0'; ++c) {
        const auto byte = static_cast<unsigned char>(*c);
        if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            shown += *c;
        } else {
            char escaped[8];
            snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            shown += escaped;
        }
    }
    return shown;
}

std::string bytesAsCodePoints(const char* text) {
    std::string utf8;
    for (const char* c = text; *c != '\0'; ++c) {
        const auto byte = static_cast<unsigned char>(*c);
        if (byte < 0x80) {
            utf8 += static_cast<char>(byte);
        } else {
            utf8 += static_cast<char>(0xC0 | (byte >> 6));
            utf8 += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return utf8;
}

std::string codePointsAsBytes(const std::string& utf8) {
    std::string bytes;
    for (size_t at = 0; at < utf8.size(); ++at) {
        const auto byte = static_cast<unsigned char>(utf8[at]);
        if (byte < 0x80 || at + 1 == utf8.size()) {
            bytes += static_cast<char>(byte);
        } else {
            bytes += static_cast<char>((byte & 0x03) << 6 | (utf8[++at] & 0x3F));
        }
    }
    return bytes;
}

}  // namespace tarvix::info
