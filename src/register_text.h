// Text the processor returns in registers, least significant byte first:
// leaf 0's vendor identification and the brand string. A pure decoder,
// shared by the probe and the tools' detail.
#pragma once

#include <stdint.h>

#include "platform/platform.h"

namespace tarvix {

inline void storeRegisterText(char* destination, uint32_t word) {
    for (int byte = 0; byte < 4; ++byte) {
        destination[byte] = static_cast<char>((word >> (8 * byte)) & 0xFFu);
    }
}

// Leaf 0's twelve bytes of identification, EBX, EDX, ECX, NUL-ended.
struct VendorText {
    char text[13];
};
inline VendorText decodeVendor(const platform::CpuidLeaf& leaf0) {
    VendorText vendor{};
    storeRegisterText(vendor.text, leaf0.ebx);
    storeRegisterText(vendor.text + 4, leaf0.edx);
    storeRegisterText(vendor.text + 8, leaf0.ecx);
    return vendor;
}

}  // namespace tarvix
