// Reads a recorded processor from a text dump of its identification leaves.
#pragma once

#include <istream>
#include <optional>
#include <string>

#include "recorded_processor.h"

namespace tarvix::replay {

struct DumpReadResult {
    std::optional<RecordedProcessor> processor;
    std::string error;  // "SOURCE:LINE: what is wrong" when processor is empty
};

// Accepts lines "CPUID 00000001: EAX-EBX-ECX-EDX" (hex; the colon optional,
// any whitespace, anything after the four words ignored). Other lines are
// skipped. The first processor of the dump is taken (a second leaf 0 starts
// the next one) and a repeated leaf keeps its first answer.
DumpReadResult readDump(std::istream& input, const std::string& sourceName);

}  // namespace tarvix::replay
