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

// Accepts three kinds of leaf line, told apart line by line:
//   CPUID 00000001: 00A00F11-0E100800-FFFA3203-178BFBFD
//     (hex; the colon optional, any whitespace, anything after the four
//     words ignored; "CPUID Revision : ..." and other headers are not leaves)
//   0x00000001 0x00: eax=0x00a00f11 ebx=0x0e100800 ecx=0xfffa3203 edx=0x178bfbfd
//     (the raw output of the cpuid tool; only sub-leaf 0x00 is taken)
//   basic_cpuid[1]=00a00f11 0e100800 fffa3203 178bfbfd
//     (libcpuid's raw format, decimal index; ext_cpuid[N] is leaf 0x80000000+N)
// Other lines are skipped; a line that starts as a leaf line but does not
// parse is an error. The first processor of the dump is taken (a second leaf
// 0 starts the next one) and a repeated leaf keeps its first answer.
DumpReadResult readDump(std::istream& input, const std::string& sourceName);

// readDump of a file, named by its path in every error; "PATH: cannot open"
// when it cannot be read.
DumpReadResult readDumpFile(const std::string& path);

}  // namespace tarvix::replay
