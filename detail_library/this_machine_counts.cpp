// This machine's every CPU, read and counted once, on the first call that
// asks, from whichever thread makes it: the first reading of this
// processor stays one CPU's, and fast.
#include "cpu_counts.h"
#include "library_detail.h"
#include "once_only.h"

namespace tarvix::detail_library {

namespace {

CpuCounts counts;
TallyRoom room;
OnceFlag done = TARVIX_ONCE_FLAG;

void countOnce() {
    const tarvix_detail* first = tarvix_detail_this();
    if (first == nullptr) {
        return;
    }
    const Answer& answer = *wholeAnswerOf(first);
    CpuTally tally(room);
    if (readEveryCpu(tally, answer.leaves)) {
        counts = tally.counts(answer.decoded);
        return;
    }
    // No CPU could be run on: the one the first reading ran on stands alone.
    CpuTally alone(room);
    alone.take(placedCpuOf(answer.leaves));
    counts = alone.counts(answer.decoded);
}

}  // namespace

const CpuCounts& thisMachineCounts() {
    onceOnly(done, countOnce);
    return counts;
}

}  // namespace tarvix::detail_library
