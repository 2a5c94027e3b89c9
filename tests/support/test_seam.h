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
// always returns at once.
struct Script {
    std::optional<RecordedProcessor> processor;
    std::optional<ScriptedTime> time;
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

Script& script();
const Observations& observed();

// Installs a script (by default: nothing recorded, this machine with an
// instant sleep) and clears the observations.
void install(Script newScript = {});

// A recorded processor with scripted time; by default a counter and clock
// that measure nothing, as for a dump.
void installProcessor(const RecordedProcessor& processor, ScriptedTime time = {});

}  // namespace tarvix::testing::seam
