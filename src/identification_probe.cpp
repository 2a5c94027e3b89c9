// Vendor, leaf limits, brand string and signature.
#include <string.h>

#include "platform/platform.h"
#include "probe_stages.h"
#include "processor_signature.h"

namespace tarvix {

namespace {

constexpr uint32_t extendedLeafBase = 0x80000000u;
constexpr uint32_t extendedFeatureLeaf = 0x80000001u;
constexpr uint32_t firstBrandLeaf = 0x80000002u;
constexpr uint32_t lastBrandLeaf = 0x80000004u;

// Fallback names by the brand index of leaf 1 (EBX bits 0-3) for Intel
// processors that have no brand string. Indexes 8-15 have no name.
constexpr const char* intelBrandNames[8] = {
    nullptr,
    "Intel(R) Celeron(R) processor",
    "Intel(R) Pentium(R) III processor",
    "Intel(R) Pentium(R) III Xeon(tm) processor",
    "Intel(R) Pentium(R) III processor",
    nullptr,
    "Mobile Intel(R) Pentium(R) III processor-M",
    "Mobile Intel(R) Celeron(R) processor",
};
// The name of signature 0x6B1 (family 6 model 11 stepping 1), whatever its
// brand index says: the Celeron name with a space before each "(R)".
constexpr const char* spacedCeleronName = "Intel (R) Celeron (R) processor";

// Register text is stored least significant byte first.
void storeText(char* destination, uint32_t word) {
    for (int byte = 0; byte < 4; ++byte) {
        destination[byte] = static_cast<char>((word >> (8 * byte)) & 0xFFu);
    }
}

void readBrandString() {
    char* text = ProcInfo.brandString;
    for (uint32_t leaf = firstBrandLeaf; leaf <= lastBrandLeaf; ++leaf) {
        const platform::CpuidLeaf answer = platform::queryCpuid(leaf);
        storeText(text, answer.eax);
        storeText(text + 4, answer.ebx);
        storeText(text + 8, answer.ecx);
        storeText(text + 12, answer.edx);
        text += 16;
    }
    ProcInfo.brandString[48] = '\0';
    const char* name = ProcInfo.brandString;
    while (*name == ' ') {
        ++name;
    }
    ProcInfo.modelName = name;
}

const char* intelFallbackName(uint32_t leaf1Ebx) {
    if (ProcInfo.family == 6 && ProcInfo.model == 11 && ProcInfo.stepping == 1) {
        return spacedCeleronName;
    }
    const uint32_t brandIndex = leaf1Ebx & 0x0Fu;
    return brandIndex < sizeof intelBrandNames / sizeof intelBrandNames[0]
               ? intelBrandNames[brandIndex]
               : nullptr;
}

}  // namespace

void probeIdentity() {
    // Without the instruction both leaves read as zeros: an empty vendor and
    // limits of 0, so nothing further is asked.
    const bool identifiable = platform::hasIdentificationInstruction();
    const platform::CpuidLeaf leaf0 = identifiable ? platform::queryCpuid(0) : platform::CpuidLeaf{};
    ProcInfo.maxLeaf = static_cast<int32_t>(leaf0.eax);
    storeText(ProcInfo.vendor, leaf0.ebx);
    storeText(ProcInfo.vendor + 4, leaf0.edx);
    storeText(ProcInfo.vendor + 8, leaf0.ecx);
    ProcInfo.vendor[12] = '\0';

    ProcInfo.maxExtLeaf = identifiable ? platform::queryCpuid(extendedLeafBase).eax : 0;
    // A limit with the top bit clear means no extended leaves at all.
    if (ProcInfo.maxExtLeaf > extendedLeafBase) {
        const platform::CpuidLeaf features = platform::queryCpuid(extendedFeatureLeaf);
        ProcInfo.extFeaturesEdx = features.edx;
        ProcInfo.extFeaturesEcx = features.ecx;
    }
    if (ProcInfo.maxExtLeaf >= lastBrandLeaf) {
        readBrandString();
    }
}

Leaf1Registers decodeSignature() {
    const platform::CpuidLeaf leaf1 = platform::queryCpuid(1);
    const ProcessorSignature signature = decodeProcessorSignature(leaf1.eax);
    ProcInfo.family = signature.family;
    ProcInfo.model = signature.model;
    ProcInfo.stepping = signature.stepping;
    if (ProcInfo.modelName == nullptr && strstr(ProcInfo.vendor, "Intel") != nullptr) {
        ProcInfo.modelName = intelFallbackName(leaf1.ebx);
    }
    return {leaf1.ecx, leaf1.edx};
}

}  // namespace tarvix
