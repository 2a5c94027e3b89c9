#include "recorded_processor.h"

namespace tarvix::replay {

int32_t RecordedProcessor::slotOf(uint32_t leaf) {
    if (leaf <= highestKeptStandardLeaf) {
        return static_cast<int32_t>(leaf);
    }
    if (leaf >= firstExtendedLeaf && leaf <= highestKeptExtendedLeaf) {
        return static_cast<int32_t>(leavesPerRange + (leaf - firstExtendedLeaf));
    }
    return -1;
}

bool RecordedProcessor::has(uint32_t leaf) const {
    const int32_t slot = slotOf(leaf);
    return slot >= 0 && recorded_[slot];
}

CpuidLeaf RecordedProcessor::answer(uint32_t leaf) const {
    return has(leaf) ? answers_[slotOf(leaf)] : CpuidLeaf{};
}

void RecordedProcessor::set(uint32_t leaf, const CpuidLeaf& answer) {
    const int32_t slot = slotOf(leaf);
    if (slot >= 0) {
        answers_[slot] = answer;
        recorded_[slot] = true;
    }
}

}  // namespace tarvix::replay
