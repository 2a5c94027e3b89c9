// The exported state and the probe's driver.
#include "probe_stages.h"

extern "C" {
TARVIX_API ProcInfoRec ProcInfo;
TARVIX_API int32_t libStarted;
}

namespace tarvix {

namespace {
constexpr uint32_t timestampCounterBit = 1u << 4;
}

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

extern "C" {

TARVIX_API void lib_start(void) {
    tarvix::resetState();
}

TARVIX_API void TARVIX_STDCALL getCPUInfo(void) {
    if (libStarted == 0) {
        tarvix::resetState();
    }
    tarvix::probeIdentity();
    if (ProcInfo.maxLeaf == 0) {
        return;
    }
    const tarvix::Leaf1Registers leaf1 = tarvix::decodeSignature();
    tarvix::scanFeatures(leaf1.edx, leaf1.ecx);
    if ((leaf1.edx & tarvix::timestampCounterBit) != 0) {
        tarvix::measureClockRate();
    }
}

}  // extern "C"
