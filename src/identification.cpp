// Pure decoders of the identification leaves: vendor and brand text, the
// display name, Intel's fallback names and the vendor's marks.
#include <string.h>

#include "intel_brand_names.h"
#include "probe_stages.h"

namespace tarvix {

BrandText decodeBrandString(const CpuidLeaf (&leaves)[3]) {
    BrandText brand{};
    char* text = brand.text;
    for (const CpuidLeaf& leaf : leaves) {
        storeRegisterText(text, leaf.eax);
        storeRegisterText(text + 4, leaf.ebx);
        storeRegisterText(text + 8, leaf.ecx);
        storeRegisterText(text + 12, leaf.edx);
        text += 16;
    }
    return brand;
}

const char* displayNameIn(const char* brandString) {
    while (*brandString == ' ') {
        ++brandString;
    }
    return brandString;
}

const char* intelFallbackName(uint32_t leaf1Ebx, const ProcessorSignature& signature) {
    if (signature.family == 6 && signature.model == 11 && signature.stepping == 1) {
        return spacedCeleronName;
    }
    const uint32_t brandIndex = leaf1Ebx & 0x0Fu;
    return brandIndex < sizeof intelBrandNames / sizeof intelBrandNames[0]
               ? intelBrandNames[brandIndex]
               : nullptr;
}

VendorMarks classifyVendor(const char* vendor) {
    return {strstr(vendor, "Intel") != nullptr, strstr(vendor, "AMD") != nullptr,
            strstr(vendor, "Cyrix") != nullptr, strstr(vendor, "Centaur") != nullptr};
}

}  // namespace tarvix
