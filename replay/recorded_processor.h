// A recorded processor: the answers of one processor's identification
// leaves, played in the place of the real one. Plain data, no C++ runtime:
// the replay build of the library carries it.
#pragma once

#include <stdint.h>

#include "platform/platform.h"

namespace tarvix::replay {

using platform::ClockReading;
using platform::CpuidLeaf;

// The leaves anything reads: the probe's, and those a saved dump holds. No
// processor has more than a few dozen leaves in either range; a limit beyond
// these is a garbage answer.
constexpr uint32_t firstExtendedLeaf = 0x80000000u;
constexpr uint32_t highestKeptStandardLeaf = 0x000000FFu;
constexpr uint32_t highestKeptExtendedLeaf = 0x800000FFu;

class RecordedProcessor {
public:
    // False plays a processor without the identification instruction.
    bool hasIdentificationInstruction = true;

    bool has(uint32_t leaf) const;
    // Zeros for a leaf that was not recorded.
    CpuidLeaf answer(uint32_t leaf) const;
    // Records (or replaces) a leaf's answer. A leaf outside the kept ranges
    // is dropped: nothing would ever read it.
    void set(uint32_t leaf, const CpuidLeaf& answer);

private:
    static constexpr uint32_t leavesPerRange = highestKeptStandardLeaf + 1;
    // The standard leaves, then the extended ones; -1 for a leaf not kept.
    static int32_t slotOf(uint32_t leaf);

    CpuidLeaf answers_[2 * leavesPerRange] = {};
    bool recorded_[2 * leavesPerRange] = {};
};

}  // namespace tarvix::replay
