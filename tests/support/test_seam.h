// The tests' fill of the platform seam: a recorded processor or this one,
// scripted counter and clock readings, an instant sleep, a heap that fails
// where a test says, and a record of everything a probe asked.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <optional>
#include <set>
#include <vector>

#include "recorded_processor.h"

namespace tarvix::testing::seam {

using replay::ClockReading;
using replay::CpuidLeaf;
using replay::RecordedProcessor;

// Counter and clock readings handed out in order; the last one repeats.
struct ScriptedTime {
    std::vector<uint64_t> counter;
    std::vector<ClockReading> clock;
};

// What the seam answers from. Unset parts are this machine's; the sleep
// returns at once unless sleepForReal.
struct Recording {
    std::optional<RecordedProcessor> processor;
    std::optional<ScriptedTime> time;
    bool sleepForReal = false;
    // Allocation numbers (counted from 0 since the install) that fail.
    std::set<size_t> failingAllocations;
};

// What the probe asked of the seam since the last install.
struct Observations {
    std::vector<uint32_t> queriedLeaves;
    std::vector<uint32_t> sleeps;
    size_t identificationChecks = 0;
    size_t counterReadings = 0;
    size_t clockReadings = 0;
    size_t allocations = 0;
    size_t blocksInUse = 0;
};

Recording& recording();
const Observations& observed();

// Installs a recording (by default: nothing recorded, this machine with an
// instant sleep) and clears the observations.
void install(Recording newRecording = {});

// A recorded processor with scripted time; by default a counter and clock
// that measure nothing, as for a dump.
void installProcessor(const RecordedProcessor& processor, ScriptedTime time = {});

}  // namespace tarvix::testing::seam
