// The library's processor: this one, read through the real machine by the
// reading tarvix-info shares, of just the leaves the decoders look up.
#include "processor_reading.h"
#include "replay_seam.h"
#include "this_processor.h"

// The machine tarvix-info's reading asks: the real one, and nothing else.
const tarvix::replay::LiveMachine& tarvix::replay::liveMachine() {
    return realMachine();
}

namespace tarvix::detail_library {

bool readProcessor(replay::RecordedProcessor& leaves, detail::RegisterState& state,
                   detail::Detail& decoded) {
    return reading::readFeatureLeaves(leaves, state, decoded);
}

void readMachine(replay::RecordedProcessor& leaves, detail::Detail& decoded) {
    reading::readMachineLeaves(leaves, decoded);
}

bool readStatePermissions(uint64_t& permitted, uint64_t& requestable) {
    return replay::liveMachine().readStatePermissions(permitted, requestable);
}

}  // namespace tarvix::detail_library
