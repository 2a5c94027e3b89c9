// This processor, read and decoded on the first call from whichever thread
// makes it; every caller gets the one whole answer.
#include "library_detail.h"
#include "once_only.h"
#include "processor_reading.h"

namespace tarvix::detail_library {

namespace {

Answer thisDetail;
bool readable = false;
OnceFlag done = TARVIX_ONCE_FLAG;

void readOnce() {
    detail::RegisterState state;
    readable = readProcessor(thisDetail.leaves, state, thisDetail.decoded);
    if (readable) {
        completeInto(thisDetail, state);
    }
}

}  // namespace

}  // namespace tarvix::detail_library

extern "C" TARVIX_DETAIL_API const tarvix_detail* tarvix_detail_this(void) {
    using namespace tarvix::detail_library;
    onceOnly(done, readOnce);
    return readable ? handleOf(&thisDetail) : nullptr;
}
