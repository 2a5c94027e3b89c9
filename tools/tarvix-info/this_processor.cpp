#include "this_processor.h"

#include "platform/hardware.h"

namespace tarvix::info {

namespace {

// A range's first leaf, whose EAX is its highest, and the rest up to the cap.
void readRange(replay::RecordedProcessor& leaves, uint32_t first, uint32_t cap) {
    const platform::CpuidLeaf limit = hardware::queryCpuid(first);
    leaves.set(first, limit);
    const uint32_t highest = limit.eax < cap ? limit.eax : cap;
    for (uint32_t leaf = first + 1; limit.eax > first && leaf <= highest; ++leaf) {
        leaves.set(leaf, hardware::queryCpuid(leaf));
    }
}

}  // namespace

bool readThisProcessor(replay::RecordedProcessor& leaves, detail::RegisterState& state) {
    leaves.clear();
    state = detail::RegisterState{};
    if (!hardware::hasIdentificationInstruction()) {
        return false;
    }
    readRange(leaves, 0, replay::highestKeptStandardLeaf);
    readRange(leaves, replay::firstExtendedLeaf, replay::highestKeptExtendedLeaf);
    return true;
}

}  // namespace tarvix::info
