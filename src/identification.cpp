// Pure decoders of the identification leaves: vendor and brand text, the
// display name, Intel's fallback names and the vendor's marks.
#include <string.h>

#include "intel_brand_names.h"
#include "probe_stages.h"

namespace tarvix {

namespace {

// Register text is stored least significant byte first.
void storeText(char* destination, uint32_t word) {
    for (int byte = 0; byte < 4; ++byte) {
        destination[byte] = static_cast<char>((word >> (8 * byte)) & 0xFFu);
    }
}

}  // namespace

VendorText decodeVendor(const CpuidLeaf& leaf0) {
    VendorText vendor{};
    storeText(vendor.text, leaf0.ebx);
    storeText(vendor.text + 4, leaf0.edx);
    storeText(vendor.text + 8, leaf0.ecx);
    return vendor;
}

BrandText decodeBrandString(const CpuidLeaf (&leaves)[3]) {
    BrandText brand{};
    char* text = brand.text;
    for (const CpuidLeaf& leaf : leaves) {
        storeText(text, leaf.eax);
        storeText(text + 4, leaf.ebx);
        storeText(text + 8, leaf.ecx);
        storeText(text + 12, leaf.edx);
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
