// The exported record and started flag, and the reset.
#include "entry_lock.h"
#include "probe_stages.h"

extern "C" {
TARVIX_API ProcInfoRec ProcInfo;
TARVIX_API int32_t libStarted;
}

namespace tarvix {

void resetState() {
    forgetCaps();
    ProcInfo.modelName = nullptr;
    ProcInfo.mhz = 0.0;
    ProcInfo.ghz = 0.0;
    ProcInfo.extFeaturesEdx = 0;
    ProcInfo.extFeaturesEcx = 0;
    libStarted = 1;
}

}  // namespace tarvix

extern "C" TARVIX_API void lib_start(void) {
    const tarvix::EntryLock held;
    tarvix::resetState();
}
