// getCPUInfo: the stages of one probe in their order, and the one place that
// writes the record and the list. A field whose leaf was not read keeps what
// it held: the reset's value, or an earlier probe's when none ran between.
#include <string.h>

#include "entry_lock.h"
#include "probe_stages.h"

namespace {
constexpr uint32_t timestampCounterBit = 1u << 4;
}

extern "C" TARVIX_API void TARVIX_STDCALL getCPUInfo(void) {
    using namespace tarvix;
    const EntryLock held;
    if (libStarted == 0) {
        resetState();
    }
    const ProbedLeaves leaves = readLeaves();

    const VendorText vendor = decodeVendor(leaves.leaf0);
    memcpy(ProcInfo.vendor, vendor.text, sizeof ProcInfo.vendor);
    ProcInfo.maxLeaf = static_cast<int32_t>(leaves.leaf0.eax);
    ProcInfo.maxExtLeaf = leaves.extendedLimit.eax;
    if (leaves.hasExtendedFeatures) {
        ProcInfo.extFeaturesEdx = leaves.extendedFeatures.edx;
        ProcInfo.extFeaturesEcx = leaves.extendedFeatures.ecx;
    }
    if (leaves.hasBrandString) {
        const BrandText brand = decodeBrandString(leaves.brandString);
        memcpy(ProcInfo.brandString, brand.text, sizeof ProcInfo.brandString);
        ProcInfo.modelName = displayNameIn(ProcInfo.brandString);
    }
    if (!leaves.hasLeaf1) {
        return;
    }

    const ProcessorSignature signature = decodeProcessorSignature(leaves.leaf1.eax);
    ProcInfo.family = signature.family;
    ProcInfo.model = signature.model;
    ProcInfo.stepping = signature.stepping;
    const VendorMarks marks = classifyVendor(ProcInfo.vendor);
    if (ProcInfo.modelName == nullptr && marks.intel) {
        ProcInfo.modelName = intelFallbackName(leaves.leaf1.ebx, signature);
    }

    // The extended words as the record holds them, an earlier probe's too.
    appendCaps(scanFeatures({leaves.leaf1.edx, leaves.leaf1.ecx, vendorExtras(marks, signature),
                             ProcInfo.extFeaturesEdx, ProcInfo.extFeaturesEcx}));

    if ((leaves.leaf1.edx & timestampCounterBit) != 0) {
        const double mhz = clockRateMhz(measureClockInterval());
        if (mhz > 0.0) {
            ProcInfo.mhz = mhz;
            if (mhz >= 1000.0) {
                ProcInfo.ghz = mhz / 1000.0;
            }
        }
    }
}
