#include "recorded_processor.h"

#include <string.h>

namespace tarvix::replay {

namespace {

// Leaf and sub-leaf as one number, in the order the answers are kept.
uint64_t keyOf(uint32_t leaf, uint32_t subLeaf) {
    return (uint64_t{leaf} << 32) | subLeaf;
}

}  // namespace

size_t RecordedProcessor::positionOf(uint32_t leaf, uint32_t subLeaf) const {
    // Without a branch on the comparison, which no predictor guesses: every
    // decoder's lookup comes here, most of them on the first call.
    if (count_ == 0) {
        return 0;
    }
    const uint64_t key = keyOf(leaf, subLeaf);
    const RecordedLeaf* first = leaves_;
    for (size_t left = count_; left > 1; left -= left / 2) {
        const RecordedLeaf& middle = first[left / 2];
        first = keyOf(middle.leaf, middle.subLeaf) < key ? &middle : first;
    }
    return static_cast<size_t>(first - leaves_) + (keyOf(first->leaf, first->subLeaf) < key ? 1 : 0);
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
