// A stand-in for this machine behind the replay seam (replay::LiveMachine):
// a recorded processor, a counter and clock that count their readings, and a
// sleep that returns at once and is written down.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "recorded_processor.h"

namespace tarvix::testing::machine {

struct Watched {
    size_t identificationChecks = 0;
    size_t queries = 0;
    size_t counterReadings = 0;
    size_t clockReadings = 0;
    std::vector<uint32_t> sleeps;
};

// The seam's live machine answers as this processor from now on; the watch
// starts over.
void install(const replay::RecordedProcessor& processor);
const Watched& watched();

}  // namespace tarvix::testing::machine
