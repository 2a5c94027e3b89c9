// The library's processor: this one, read whole as tarvix-info reads it,
// through the real machine.
#include "platform/hardware.h"
#include "processor_reading.h"
#include "replay_seam.h"
#include "this_processor.h"

namespace tarvix::replay {

namespace {

const LiveMachine realMachine = {
    hardware::hasIdentificationInstruction,
    [](uint32_t leaf, uint32_t subLeaf) { return hardware::queryCpuid(leaf, subLeaf); },
    hardware::readTimestampCounter,
    hardware::monotonicClockNow,
    hardware::sleepMilliseconds,
};

}  // namespace

// The machine tarvix-info's reading asks: the real one, and nothing else.
const LiveMachine& liveMachine() {
    return realMachine;
}

}  // namespace tarvix::replay

namespace tarvix::detail_library {

bool readProcessor(replay::RecordedProcessor& leaves, detail::RegisterState& state) {
    return info::readThisProcessor(leaves, state);
}

}  // namespace tarvix::detail_library
