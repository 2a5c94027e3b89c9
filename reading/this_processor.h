// This processor's leaves, read whole into a recorded processor, and the
// register states its operating system enables.
#pragma once

#include "detail.h"
#include "recorded_processor.h"

namespace tarvix::reading {

// Clears leaves and fills them from this machine's identification
// instruction (tarvix::hardware): the standard and extended leaves up to
// their limits (capped as recorded processors keep them), each leaf's
// documented sub-leaves, the hypervisor leaves when leaf 1 says one runs the
// processor, and Centaur's leaves on Centaur and Zhaoxin; XCR0 into state
// when the OSXSAVE bit allows XGETBV, and the system's permissions for the
// states a process must ask for, where it keeps them. False when the processor has no
// identification instruction.
bool readThisProcessor(replay::RecordedProcessor& leaves, detail::RegisterState& state);

// The same reading, of only the leaves detail::decodeDetail looks up: leaves
// 0, 1, 0x80000000 and 0x80000001, then a decode that asks the processor for
// each leaf it looks up, when it first does, as readThisProcessor reads it
// (the sub-leaves of 0xD, 0x12, 0xF, 0x10 and 0x80000020 only up to the one
// looked up). decoded receives that decode, which is what the whole reading
// decodes to. Where the leaves looked up are more than it holds, it reads
// whole. The permissions are not asked: a process's own, which it may
// change, they are for whoever wants them to ask when they do.
bool readDecodedLeaves(replay::RecordedProcessor& leaves, detail::RegisterState& state,
                       detail::Detail& decoded);
// The same in the decode's two steps (detail::decodeFeatureDetail, then
// decodeMachineDetail into the same leaves and detail), each reading only
// what it looks up.
bool readFeatureLeaves(replay::RecordedProcessor& leaves, detail::RegisterState& state,
                       detail::Detail& decoded);
void readMachineLeaves(replay::RecordedProcessor& leaves, detail::Detail& decoded);

// The leaves that can answer otherwise on another CPU of the same machine,
// for a reading of every CPU that reads the rest on one alone: the limits
// (0 and 0x80000000), the catalogue's feature leaves (up to the highest
// sub-leaf it names), and those that place a CPU and describe its core's
// type and caches.
class VaryingLeaves {
public:
    VaryingLeaves();
    bool has(uint32_t leaf) const;
    // Reads them on this CPU, each within its limits as readThisProcessor
    // reads it; false when the processor has no identification instruction.
    bool read(replay::RecordedProcessor& leaves) const;
    // The answers of first, read whole on another CPU, for the leaves these
    // are not: what a CPU read for these leaves alone lacks.
    void takeTheRest(const replay::RecordedProcessor& first, replay::RecordedProcessor& cpu) const;

private:
    struct Leaf {
        uint32_t leaf;
        uint32_t lastSubLeaf;
    };
    static constexpr size_t capacity = 64;
    void add(uint32_t leaf, uint32_t lastSubLeaf);

    Leaf leaves_[capacity];
    size_t count_ = 0;
};

}  // namespace tarvix::reading
