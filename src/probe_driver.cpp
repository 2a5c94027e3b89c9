// getCPUInfo: the stages of one probe in their order.
#include "entry_lock.h"
#include "probe_stages.h"

namespace {
constexpr uint32_t timestampCounterBit = 1u << 4;
}

extern "C" TARVIX_API void TARVIX_STDCALL getCPUInfo(void) {
    const tarvix::EntryLock held;
    if (libStarted == 0) {
        tarvix::resetState();
    }
    tarvix::probeIdentity();
    if (ProcInfo.maxLeaf == 0) {
        return;
    }
    const tarvix::Leaf1Registers leaf1 = tarvix::decodeSignature();
    tarvix::scanFeatures(leaf1.edx, leaf1.ecx);
    if ((leaf1.edx & timestampCounterBit) != 0) {
        tarvix::measureClockRate();
    }
}
