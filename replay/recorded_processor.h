// A recorded processor: the answers of one processor's identification
// leaves and sub-leaves, played in the place of the real one. Plain data, no
// C++ runtime: the replay build of the library carries it.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform/platform.h"

namespace tarvix::replay {

using platform::ClockReading;
using platform::CpuidLeaf;

constexpr uint32_t firstExtendedLeaf = 0x80000000u;
// No processor has more than a few dozen leaves in either range: a limit
// beyond these is a garbage answer, and reading a processor stops there.
constexpr uint32_t highestKeptStandardLeaf = 0x000000FFu;
constexpr uint32_t highestKeptExtendedLeaf = 0x800000FFu;

struct RecordedLeaf {
    uint32_t leaf;
    uint32_t subLeaf;
    CpuidLeaf answer;
};

// Answers the lookups a recorded processor lacks (RecordedProcessor::missing),
// for a reader that asks the processor for a leaf only once a decoder looks
// it up. An answer stays where it is while the processor is read.
struct MissingLeaves {
    const CpuidLeaf* (*answer)(void* context, uint32_t leaf, uint32_t subLeaf);
    void* context;
};

class RecordedProcessor {
public:
    // More (leaf, sub-leaf) answers than any processor has: the largest
    // recorded ones hold a few hundred, most of them sub-leaves of 0xD, 0x10,
    // 0x12, 0x17 and 0x18.
    static constexpr size_t capacity = 2048;

    // Provided, so that a value-initialized processor (make_unique) is not
    // zero-filled first: its 48 KiB of answers stay untouched.
    RecordedProcessor() {}
    // A copy copies the answers held, not the whole room: a processor of a
    // few dozen answers is a page, not twelve.
    RecordedProcessor(const RecordedProcessor& other) { *this = other; }
    RecordedProcessor& operator=(const RecordedProcessor& other);

    // False plays a processor without the identification instruction.
    bool hasIdentificationInstruction = true;
    // Where a lookup that finds nothing is answered instead; null: nowhere.
    const MissingLeaves* missing = nullptr;

    bool has(uint32_t leaf, uint32_t subLeaf = 0) const;
    // Null for a leaf or sub-leaf that was not recorded (and that missing
    // does not answer).
    const CpuidLeaf* find(uint32_t leaf, uint32_t subLeaf = 0) const;
    // Zeros for a leaf or sub-leaf that was not recorded.
    CpuidLeaf answer(uint32_t leaf, uint32_t subLeaf = 0) const;
    // Records an answer unless the sub-leaf already has one: the first
    // holds. False when the processor is full and the answer was dropped.
    bool add(uint32_t leaf, uint32_t subLeaf, const CpuidLeaf& answer);
    // Records or replaces an answer; false when full.
    bool set(uint32_t leaf, uint32_t subLeaf, const CpuidLeaf& answer);
    bool set(uint32_t leaf, const CpuidLeaf& answer) { return set(leaf, 0, answer); }
    // Forgets every answer; the identification instruction is there again.
    void clear();
    // How many sub-leaves of the leaf are recorded.
    uint32_t subLeavesOf(uint32_t leaf) const;

    // Every recorded answer, by leaf, then sub-leaf.
    size_t size() const { return count_; }
    const RecordedLeaf& operator[](size_t position) const { return leaves_[position]; }

private:
    // Where (leaf, subLeaf) is or would go in the sorted answers.
    size_t positionOf(uint32_t leaf, uint32_t subLeaf) const;
    bool isAt(size_t position, uint32_t leaf, uint32_t subLeaf) const;

    // Only the first count_ hold answers: the rest is never read, and left
    // unwritten so that a processor costs nothing to make (the count comes
    // first, on the same page as the first answers).
    size_t count_ = 0;
    RecordedLeaf leaves_[capacity];
};

}  // namespace tarvix::replay
