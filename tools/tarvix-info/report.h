// tarvix-info's two views of a probe's result: ProcInfo and the capability
// list as the library left them.
#pragma once

#include <ostream>

namespace tarvix::info {

enum class ClockSource { measured, recordedDump };

// The readable report, capability names wrapped to this many columns.
void writeReport(std::ostream& output, ClockSource clock, int columns);

// One JSON object keyed by the record's field names, with the list as "caps".
// Text fields map each byte to the code point of the same number, so that
// bytes that are not UTF-8 survive as "\u00XX" escapes.
void writeJson(std::ostream& output);

}  // namespace tarvix::info
