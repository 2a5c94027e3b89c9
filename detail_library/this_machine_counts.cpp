// This machine's every CPU, read and counted once, on the first call that
// asks, from whichever thread makes it: the first reading of this
// processor stays one CPU's, and fast.
#include "cpu_counts.h"
#include "library_detail.h"
#include "once_only.h"
#include "recorded_processors.h"

namespace tarvix::detail_library {

namespace {

constexpr size_t mostCpus = replay::RecordedProcessors::mostCpus;

CpuCounts counts;
detail::CpuPlace places[mostCpus];
uint32_t countScratch[mostCpus + 1];
OnceFlag done = TARVIX_ONCE_FLAG;

void countOnce() {
    const tarvix_detail* first = tarvix_detail_this();
    if (first == nullptr) {
        return;
    }
    const Answer& answer = *answerOf(first);
    CpuTally tally(places, mostCpus);
    // No CPU could be run on: the one the first reading ran on stands alone.
    if (!readEveryCpu(tally)) {
        tally = CpuTally(places, mostCpus);
        tally.take(placedCpuOf(answer.leaves));
    }
    counts = tally.counts(answer.decoded, countScratch);
}

}  // namespace

const CpuCounts& thisMachineCounts() {
    onceOnly(done, countOnce);
    return counts;
}

}  // namespace tarvix::detail_library
