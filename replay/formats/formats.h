// The parser of each leaf line format a dump may be written in, told apart
// by what a line starts with (see dump_reader.h for the formats).
#pragma once

#include "leaf_line.h"

namespace tarvix::replay::formats {

LineKind parseAidaLine(const char* line, ParsedLine& parsed);
LineKind parseCpuidRawLine(const char* line, ParsedLine& parsed);
LineKind parseLibcpuidLine(const char* line, ParsedLine& parsed);
LineKind parseX86infoLine(const char* line, ParsedLine& parsed);
LineKind parseSdeLine(const char* line, ParsedLine& parsed);

}  // namespace tarvix::replay::formats
