// This processor, read and decoded on the first call from whichever thread
// makes it; every caller gets the one whole answer. What a program that
// dispatches by features asks comes first; the machine around them
// (hypervisors, caches, topology, frequencies) on the first call that asks:
// a program that asks only for features waits for none of its queries.
#include "library_detail.h"
#include "once_only.h"
#include "processor_reading.h"

namespace tarvix::detail_library {

namespace {

Answer thisDetail;
bool readable = false;
OnceFlag done = TARVIX_ONCE_FLAG;
OnceFlag machineDone = TARVIX_ONCE_FLAG;

void readMachineOnce() {
    if (tarvix_detail_this() != nullptr) {
        readMachine(thisDetail.leaves, thisDetail.decoded);
    }
}

void readOnce() {
    detail::RegisterState state;
    readable = readProcessor(thisDetail.leaves, state, thisDetail.decoded);
    if (readable) {
        completeInto(thisDetail, state);
    }
}

}  // namespace

const Answer* wholeAnswerOf(const tarvix_detail* detail) {
    const Answer* answer = answerOf(detail);
    if (answer != nullptr && !answer->loaded) {
        onceOnly(machineDone, readMachineOnce);
    }
    return answer;
}

}  // namespace tarvix::detail_library

extern "C" TARVIX_DETAIL_API const tarvix_detail* tarvix_detail_this(void) {
    using namespace tarvix::detail_library;
    onceOnly(done, readOnce);
    return readable ? handleOf(&thisDetail) : nullptr;
}
