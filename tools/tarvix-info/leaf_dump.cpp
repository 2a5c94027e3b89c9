#include "leaf_dump.h"

#include <stdio.h>

#include "platform/platform.h"
#include "recorded_processor.h"

namespace tarvix::info {

namespace {

void writeLeaf(std::ostream& output, uint32_t leaf, const platform::CpuidLeaf& answer) {
    char line[64];
    snprintf(line, sizeof line, "CPUID %08X: %08X-%08X-%08X-%08X\n", static_cast<unsigned>(leaf),
             static_cast<unsigned>(answer.eax), static_cast<unsigned>(answer.ebx),
             static_cast<unsigned>(answer.ecx), static_cast<unsigned>(answer.edx));
    output << line;
}

// Writes the range's first leaf, whose EAX is its highest, and the rest of it.
void writeRange(std::ostream& output, std::ostream& messages, uint32_t first, uint32_t last) {
    const platform::CpuidLeaf limit = platform::queryCpuid(first);
    writeLeaf(output, first, limit);
    if (limit.eax <= first) {
        return;
    }
    const uint32_t highest = limit.eax < last ? limit.eax : last;
    if (highest != limit.eax) {
        char note[160];
        snprintf(note, sizeof note,
                 "tarvix-info: leaf %08X names %08X as the highest; saving up to %08X\n",
                 static_cast<unsigned>(first), static_cast<unsigned>(limit.eax),
                 static_cast<unsigned>(last));
        messages << note;
    }
    for (uint32_t leaf = first + 1; leaf <= highest; ++leaf) {
        writeLeaf(output, leaf, platform::queryCpuid(leaf));
    }
}

}  // namespace

void writeLeafDump(std::ostream& output, std::ostream& messages) {
    writeRange(output, messages, 0, replay::highestKeptStandardLeaf);
    writeRange(output, messages, replay::firstExtendedLeaf, replay::highestKeptExtendedLeaf);
}

}  // namespace tarvix::info
