// This machine's every CPU for the counts: a thread pinned to each CPU of
// this process's affinity (through the platform's system door) reads there
// only the leaves a CPU's place needs, a batch of CPUs at a time, into
// storage of fixed size; the caller's own affinity is never changed.
#include "cpu_counts.h"
#include "leaves.h"
#include "platform/system.h"
#include "replay_seam.h"

namespace tarvix::detail_library {

namespace {

using replay::RecordedProcessor;

// Threads started at once, each with its answer here.
constexpr size_t batch = 64;
// Beyond any processor's lists: a processor that never ends one must not
// hold up the reading.
constexpr uint32_t mostSubLeaves = 64;

uint32_t allowed[system::mostCpus];
PlacedCpu slots[batch];
bool ran[batch];

bool endsList(uint32_t leaf, const platform::CpuidLeaf& answer) {
    switch (leaf) {
        case 0x4:
        case 0x8000001D:
            return (answer.eax & 0x1Fu) == 0;  // cache type null (SDM leaf 04H, APM Fn8000_001D)
        case 0xB:
        case 0x1F:
        case 0x80000026:
            return ((answer.ecx >> 8) & 0xFFu) == 0;  // level type invalid (SDM leaves 0BH, 1FH)
        default:
            return true;
    }
}

// The leaf with its listed sub-leaves; a cache list's null end is not kept,
// a topology list's is, as the whole reading keeps them.
void readLeaf(RecordedProcessor& processor, uint32_t leaf) {
    for (uint32_t subLeaf = 0; subLeaf < mostSubLeaves; ++subLeaf) {
        const platform::CpuidLeaf answer = replay::liveMachine().queryCpuid(leaf, subLeaf);
        const bool last = endsList(leaf, answer);
        if (subLeaf == 0 || !last || (leaf != 0x4 && leaf != 0x8000001D)) {
            processor.set(leaf, subLeaf, answer);
        }
        if (last) {
            return;
        }
    }
}

// The leaves apicIdentity, coreTypeOf, the microarchitecture and the caches
// read, each within its range's limit.
void readPlaceLeaves(RecordedProcessor& processor) {
    static constexpr uint32_t standard[] = {0x1, 0x2, 0x4, 0xB, 0x1A, 0x1F};
    static constexpr uint32_t extended[] = {0x80000001, 0x80000005, 0x80000006, 0x80000008,
                                            0x8000001D, 0x8000001E, 0x80000026};
    processor.clear();
    readLeaf(processor, 0);
    for (const uint32_t leaf : standard) {
        if (leaf <= detail::highestReportedLeaf(processor, 0)) {
            readLeaf(processor, leaf);
        }
    }
    readLeaf(processor, replay::firstExtendedLeaf);
    for (const uint32_t leaf : extended) {
        if (leaf <= detail::highestReportedLeaf(processor, replay::firstExtendedLeaf)) {
            readLeaf(processor, leaf);
        }
    }
}

void placeHere(void*, size_t place) {
    // On this thread's own stack: one CPU's few leaves.
    RecordedProcessor processor;
    readPlaceLeaves(processor);
    slots[place] = placedCpuOf(processor);
}

}  // namespace

bool readEveryCpu(CpuTally& tally) {
    if (!replay::liveMachine().hasIdentificationInstruction()) {
        return false;
    }
    const size_t count = system::allowedCpus(allowed, system::mostCpus);
    bool any = false;
    for (size_t first = 0; first < count; first += batch) {
        const size_t cpus = count - first < batch ? count - first : batch;
        if (!system::runOnEach(&allowed[first], cpus, placeHere, nullptr, ran)) {
            continue;
        }
        for (size_t slot = 0; slot < cpus; ++slot) {
            if (ran[slot]) {
                tally.take(slots[slot]);
                any = true;
            }
        }
    }
    return any;
}

}  // namespace tarvix::detail_library
