// The exported state and its reset.
#include "entry_lock.h"
#include "probe_stages.h"

extern "C" {
TARVIX_API ProcInfoRec ProcInfo;
TARVIX_API int32_t libStarted;
}

namespace tarvix {

void resetState() {
    numCaps = 0;
    ProcInfo.modelName = nullptr;
    ProcInfo.mhz = 0.0;
    ProcInfo.ghz = 0.0;
    ProcInfo.extFeaturesEdx = 0;
    ProcInfo.extFeaturesEcx = 0;
    ProcCaps = nullptr;
    libStarted = 1;
}

}  // namespace tarvix

extern "C" TARVIX_API void lib_start(void) {
    const tarvix::EntryLock held;
    tarvix::resetState();
}
