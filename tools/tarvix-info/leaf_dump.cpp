#include "leaf_dump.h"

#include <stdio.h>

#include "platform/platform.h"

namespace tarvix::info {

namespace {

constexpr uint32_t extendedLeafBase = 0x80000000u;
// No processor has more than a few dozen leaves in either range; a limit
// beyond these is a garbage answer, and a dump of it would never end.
constexpr uint32_t lastStandardLeaf = 0x000000FFu;
constexpr uint32_t lastExtendedLeaf = 0x800000FFu;

void writeLeaf(std::ostream& output, uint32_t leaf, const platform::CpuidLeaf& answer) {
    char line[64];
    snprintf(line, sizeof line, "CPUID %08X: %08X-%08X-%08X-%08X\n", static_cast<unsigned>(leaf),
             static_cast<unsigned>(answer.eax), static_cast<unsigned>(answer.ebx),
             static_cast<unsigned>(answer.ecx), static_cast<unsigned>(answer.edx));
    output << line;
}

// Writes the range's first leaf, whose EAX is its highest, and the rest of it.
void writeRange(std::ostream& output, uint32_t first, uint32_t last) {
    const platform::CpuidLeaf limit = platform::queryCpuid(first);
    writeLeaf(output, first, limit);
    if (limit.eax <= first) {
        return;
    }
    const uint32_t highest = limit.eax < last ? limit.eax : last;
    for (uint32_t leaf = first + 1; leaf <= highest; ++leaf) {
        writeLeaf(output, leaf, platform::queryCpuid(leaf));
    }
}

}  // namespace

void writeLeafDump(std::ostream& output) {
    writeRange(output, 0, lastStandardLeaf);
    writeRange(output, extendedLeafBase, lastExtendedLeaf);
}

}  // namespace tarvix::info
