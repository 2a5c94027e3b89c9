// The header a dump writes before each logical processor's leaves, which
// gives the CPU's number: AIDA64's and InstLatx64's "------[ CPUID Registers
// / Logical CPU #N ]------" (older: "------[ Logical CPU #N ]------"), as
// tarvix-info --save writes it too, libcpuid's "_____ Logical CPU #N _____"
// and cpuid -r's "CPU N:".
#pragma once

#include <stdint.h>

namespace tarvix::replay {

// The header as tarvix-info --save writes it, for printf with the number
// as an unsigned long.
constexpr const char* cpuSectionHeader = "------[ CPUID Registers / Logical CPU #%lu ]------";

// Whether the line (from its first character that is not a blank) is such a
// header; number is then the CPU's.
bool cpuSectionNumber(const char* line, uint32_t& number);

}  // namespace tarvix::replay
