#include "recorded_processor.h"

#include <string.h>

namespace tarvix::replay {

namespace {

bool comesBefore(const RecordedLeaf& recorded, uint32_t leaf, uint32_t subLeaf) {
    return recorded.leaf < leaf || (recorded.leaf == leaf && recorded.subLeaf < subLeaf);
}

}  // namespace

size_t RecordedProcessor::positionOf(uint32_t leaf, uint32_t subLeaf) const {
    size_t low = 0;
    size_t high = count_;
    while (low < high) {
        const size_t middle = low + (high - low) / 2;
        if (comesBefore(leaves_[middle], leaf, subLeaf)) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return low;
}

bool RecordedProcessor::isAt(size_t position, uint32_t leaf, uint32_t subLeaf) const {
    return position < count_ && leaves_[position].leaf == leaf &&
           leaves_[position].subLeaf == subLeaf;
}

const CpuidLeaf* RecordedProcessor::find(uint32_t leaf, uint32_t subLeaf) const {
    const size_t position = positionOf(leaf, subLeaf);
    if (isAt(position, leaf, subLeaf)) {
        return &leaves_[position].answer;
    }
    return missing != nullptr ? missing->answer(missing->context, leaf, subLeaf) : nullptr;
}

bool RecordedProcessor::has(uint32_t leaf, uint32_t subLeaf) const {
    return find(leaf, subLeaf) != nullptr;
}

CpuidLeaf RecordedProcessor::answer(uint32_t leaf, uint32_t subLeaf) const {
    const CpuidLeaf* recorded = find(leaf, subLeaf);
    return recorded != nullptr ? *recorded : CpuidLeaf{};
}

bool RecordedProcessor::set(uint32_t leaf, uint32_t subLeaf, const CpuidLeaf& answer) {
    const size_t position = positionOf(leaf, subLeaf);
    if (isAt(position, leaf, subLeaf)) {
        leaves_[position].answer = answer;
        return true;
    }
    if (count_ == capacity) {
        return false;
    }
    memmove(&leaves_[position + 1], &leaves_[position],
            (count_ - position) * sizeof leaves_[0]);
    leaves_[position] = RecordedLeaf{leaf, subLeaf, answer};
    ++count_;
    return true;
}

bool RecordedProcessor::add(uint32_t leaf, uint32_t subLeaf, const CpuidLeaf& answer) {
    return has(leaf, subLeaf) || set(leaf, subLeaf, answer);
}

RecordedProcessor& RecordedProcessor::operator=(const RecordedProcessor& other) {
    hasIdentificationInstruction = other.hasIdentificationInstruction;
    missing = other.missing;
    count_ = other.count_;
    if (this != &other) {
        memcpy(leaves_, other.leaves_, count_ * sizeof leaves_[0]);
    }
    return *this;
}

void RecordedProcessor::clear() {
    count_ = 0;
    hasIdentificationInstruction = true;
}

uint32_t RecordedProcessor::subLeavesOf(uint32_t leaf) const {
    const size_t first = positionOf(leaf, 0);
    size_t end = first;
    while (end < count_ && leaves_[end].leaf == leaf) {
        ++end;
    }
    return static_cast<uint32_t>(end - first);
}

}  // namespace tarvix::replay
