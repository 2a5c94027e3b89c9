// A recorded processor in the place of the real one: the platform seam of the
// library's probe answers from what is installed here, and from the real
// machine for whatever is not. Tests, fuzzers, benchmarks and tarvix-info's
// dump replay link this instead of the library's own hardware seam.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace tarvix::replay {

using platform::ClockReading;
using platform::CpuidLeaf;

// The answers of one processor by leaf; a leaf it has no answer for reads as
// zeros.
struct RecordedProcessor {
    std::string name;
    std::map<uint32_t, CpuidLeaf> leaves;

    CpuidLeaf answer(uint32_t leaf) const;
};

// Counter and clock readings handed out in order; the last one repeats.
struct ScriptedTime {
    std::vector<uint64_t> counter;
    std::vector<ClockReading> clock;
};

// What the seam answers from. Unset parts are the real machine's; the sleep
// returns at once unless sleepForReal.
struct Recording {
    std::optional<RecordedProcessor> processor;
    std::optional<ScriptedTime> time;
    bool sleepForReal = false;
    // Allocation numbers (counted from 0 since the last reset) that fail.
    std::set<size_t> failingAllocations;
};

// What the probe asked of the seam since the last reset.
struct Observations {
    std::vector<uint32_t> queriedLeaves;
    std::vector<uint32_t> sleeps;
    size_t counterReadings = 0;
    size_t clockReadings = 0;
    size_t allocations = 0;
    size_t blocksInUse = 0;
};

Recording& recording();
const Observations& observed();

// Installs a recording (by default: nothing recorded, the real machine with an
// instant sleep) and clears the observations.
void install(Recording newRecording = {});

// A recorded processor with scripted time; by default a counter and clock
// that measure nothing, as for a dump.
void installProcessor(RecordedProcessor processor, ScriptedTime time = {});

}  // namespace tarvix::replay
