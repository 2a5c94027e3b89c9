#include "platform/hardware.h"
#include "replay_seam.h"

namespace tarvix::replay {

namespace {

const LiveMachine machine = {
    hardware::hasIdentificationInstruction,
    [](uint32_t leaf, uint32_t subLeaf) { return hardware::queryCpuid(leaf, subLeaf); },
    hardware::readEnabledStates,
    hardware::readStatePermissions,
    hardware::readTimestampCounter,
    hardware::monotonicClockNow,
    hardware::sleepMilliseconds,
};

}  // namespace

const LiveMachine& realMachine() {
    return machine;
}

}  // namespace tarvix::replay
