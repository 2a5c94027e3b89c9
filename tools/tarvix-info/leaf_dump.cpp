#include "leaf_dump.h"

#include <stdio.h>

#include <memory>
#include <sstream>

#include "cpu_sections.h"
#include "leaves.h"

namespace tarvix::info {

namespace {

using platform::CpuidLeaf;
using replay::RecordedProcessor;

void writeLine(std::ostream& output, uint32_t leaf, const CpuidLeaf& answer, const char* tag) {
    char line[80];
    snprintf(line, sizeof line, "CPUID %08X: %08X-%08X-%08X-%08X%s\n", static_cast<unsigned>(leaf),
             static_cast<unsigned>(answer.eax), static_cast<unsigned>(answer.ebx),
             static_cast<unsigned>(answer.ecx), static_cast<unsigned>(answer.edx), tag);
    output << line;
}

// One line, or one per recorded sub-leaf when the leaf has more than 0;
// nothing for a leaf the recording lacks, which must not read as zeros.
void writeLeaf(std::ostream& output, const RecordedProcessor& leaves, uint32_t leaf) {
    if (leaves.subLeavesOf(leaf) == 0) {
        return;
    }
    const bool tagged =
        leaves.subLeavesOf(leaf) > 1 || (leaves.subLeavesOf(leaf) == 1 && !leaves.has(leaf, 0));
    if (!tagged) {
        writeLine(output, leaf, leaves.answer(leaf), "");
        return;
    }
    for (size_t at = 0; at < leaves.size(); ++at) {
        if (leaves[at].leaf == leaf) {
            char tag[16];
            snprintf(tag, sizeof tag, " [SL %02X]", static_cast<unsigned>(leaves[at].subLeaf));
            writeLine(output, leaf, leaves[at].answer, tag);
        }
    }
}

// Writes the range's first leaf, whose EAX is its highest, and the rest of it.
void writeRange(std::ostream& output, std::ostream& messages, const RecordedProcessor& leaves,
                uint32_t first, uint32_t last) {
    writeLeaf(output, leaves, first);
    const CpuidLeaf limit = leaves.answer(first);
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
        writeLeaf(output, leaves, leaf);
    }
}

// The leaves outside the two ranges, as recorded: hypervisors', Centaur's.
void writeRecordedFrom(std::ostream& output, const RecordedProcessor& leaves, uint32_t base) {
    uint32_t written = 0;
    bool any = false;
    for (size_t at = 0; at < leaves.size(); ++at) {
        const uint32_t leaf = leaves[at].leaf;
        if ((leaf & 0xFFFF0000u) == base && (!any || leaf != written)) {
            writeLeaf(output, leaves, leaf);
            written = leaf;
            any = true;
        }
    }
}

}  // namespace

void writeLeafDump(std::ostream& output, std::ostream& messages, const RecordedProcessor& leaves) {
    writeRange(output, messages, leaves, 0, replay::highestKeptStandardLeaf);
    writeRange(output, messages, leaves, replay::firstExtendedLeaf,
               replay::highestKeptExtendedLeaf);
    writeRecordedFrom(output, leaves, detail::hypervisorLeafBase);
    writeRecordedFrom(output, leaves, detail::centaurLeafBase);
}

void writeCpuDumps(std::ostream& output, std::ostream& messages,
                   const replay::RecordedProcessors& cpus) {
    const auto leaves = std::make_unique<RecordedProcessor>();
    std::ostringstream repeatedNotes;
    for (size_t place = 0; place < cpus.size(); ++place) {
        cpus.load(place, *leaves);
        if (cpus.size() > 1) {
            char header[80];
            snprintf(header, sizeof header, replay::cpuSectionHeader,
                     static_cast<unsigned long>(cpus.cpu(place).number));
            output << header << "\n\n";
        }
        writeLeafDump(output, place == 0 ? messages : repeatedNotes, *leaves);
        if (cpus.size() > 1) {
            output << '\n';
        }
    }
}

}  // namespace tarvix::info
