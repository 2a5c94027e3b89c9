// This machine's every CPU for the counts: a thread pinned to each CPU of
// this process's affinity (through the platform's system door) reads there
// the leaves that vary between CPUs, the rest being the first reading's, a
// batch of CPUs at a time, into storage of fixed size; the caller's own
// affinity is never changed.
#include "cpu_counts.h"
#include "platform/system.h"
#include "replay_seam.h"
#include "this_processor.h"

namespace tarvix::detail_library {

namespace {

using replay::RecordedProcessor;

// Threads started at once, each with its answer here.
constexpr size_t batch = 64;

uint32_t allowed[system::mostCpus];
PlacedCpu slots[batch];
bool ran[batch];

struct Reading {
    reading::VaryingLeaves varying;
    const RecordedProcessor& first;
};

void placeHere(void* context, size_t place) {
    const Reading& wanted = *static_cast<const Reading*>(context);
    // On this thread's own stack: one CPU's leaves.
    RecordedProcessor processor;
    wanted.varying.read(processor);
    wanted.varying.takeTheRest(wanted.first, processor);
    slots[place] = placedCpuOf(processor);
}

}  // namespace

bool readEveryCpu(CpuTally& tally, const RecordedProcessor& first) {
    if (!replay::liveMachine().hasIdentificationInstruction()) {
        return false;
    }
    const size_t count = system::allowedCpus(allowed, system::mostCpus);
    Reading wanted{reading::VaryingLeaves(), first};
    bool any = false;
    for (size_t start = 0; start < count; start += batch) {
        const size_t cpus = count - start < batch ? count - start : batch;
        if (!system::runOnEach(&allowed[start], cpus, placeHere, &wanted, ran)) {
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
