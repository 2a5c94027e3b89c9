#include "this_processor.h"

#include "replay_seam.h"

namespace tarvix::info {

namespace {

// A range's first leaf, whose EAX is its highest, and the rest up to the cap.
void readRange(replay::RecordedProcessor& leaves, uint32_t first, uint32_t cap) {
    const platform::CpuidLeaf limit = replay::liveMachine().queryCpuid(first);
    leaves.set(first, limit);
    const uint32_t highest = limit.eax < cap ? limit.eax : cap;
    for (uint32_t leaf = first + 1; limit.eax > first && leaf <= highest; ++leaf) {
        leaves.set(leaf, replay::liveMachine().queryCpuid(leaf));
    }
}

}  // namespace

// Asks this machine as the seam has it: the real one, or a test's stand-in.
bool readThisProcessor(replay::RecordedProcessor& leaves, detail::RegisterState& state) {
    leaves.clear();
    state = detail::RegisterState{};
    if (!replay::liveMachine().hasIdentificationInstruction()) {
        return false;
    }
    readRange(leaves, 0, replay::highestKeptStandardLeaf);
    readRange(leaves, replay::firstExtendedLeaf, replay::highestKeptExtendedLeaf);
    return true;
}

}  // namespace tarvix::info
