// How tarvix-info lays out text: labelled fields, names wrapped to the
// terminal, and bytes made safe for a terminal or for JSON.
#pragma once

#include <stdint.h>

#include <ostream>
#include <string>
#include <vector>

namespace tarvix::info {

// "label             value", the values in one column.
void writeField(std::ostream& output, const char* label, const std::string& value);

// The names, indented, on as few lines of at most columns as they fit.
void writeWrapped(std::ostream& output, const std::vector<std::string>& names, int columns,
                  const std::string& indent = "  ");

// "0x0000001F": a register word or leaf number, all eight digits.
std::string hexWord(uint32_t value);

// "0x00000000000002e7": a 64-bit register such as XCR0, all sixteen digits.
std::string hexQuadWord(uint64_t value);

// Printable ASCII as it is, every other byte as \xNN.
std::string printable(const char* text);

// Each byte as the code point of the same number, in UTF-8: bytes that are
// not UTF-8 survive JSON as "\u00XX" escapes.
std::string bytesAsCodePoints(const char* text);

// The bytes whose numbers bytesAsCodePoints made code points.
std::string codePointsAsBytes(const std::string& utf8);

}  // namespace tarvix::info
