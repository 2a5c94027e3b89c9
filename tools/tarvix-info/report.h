// tarvix-info's two views of a probe's result: ProcInfo and the capability
// list as the library left them.
#pragma once

#include <nlohmann/json.hpp>
#include <ostream>
#include <string>

#include "tarvix.h"

namespace tarvix::info {

// A probe's result as the library leaves it: its record and its list.
struct Probed {
    const ProcInfoRec& record;
    const ProcCap* list;
    int32_t count;
};

// What the last probe left in the library's record and list.
inline Probed lastProbe() {
    return {ProcInfo, ProcCaps, numCaps};
}

// Measured for this processor, or not: skipped by --no-clock, or a dump.
enum class ClockSource { measured, notMeasured, recordedDump };

// The readable report, capability names wrapped to this many columns.
void writeReport(std::ostream& output, const Probed& probed, ClockSource clock, int columns);

// The record's fields by their names, text as writeJsonLine writes it.
nlohmann::ordered_json recordJson(const ProcInfoRec& record);

// One compact JSON object on one line: "source", then the record's field
// names and the list as "caps". Text fields map each byte to the code point
// of the same number, so that bytes that are not UTF-8 survive as "\u00XX"
// escapes. The detail's JSON text, when given, follows as "detail".
void writeJsonLine(std::ostream& output, const Probed& probed, const char* source,
                   const std::string* detail = nullptr);

// Whether the probe's list holds a capability of this name.
bool listHas(const ProcCap* list, const char* name);

}  // namespace tarvix::info
