// The signature in leaf 1's EAX: family, model and stepping as the vendors
// number them. A pure decoder, shared by the probe and the tools' detail.
#pragma once

#include <stdint.h>

#include "register_field.h"

namespace tarvix {

struct ProcessorSignature {
    int32_t family;
    uint32_t model;
    uint32_t stepping;
};

constexpr ProcessorSignature decodeProcessorSignature(uint32_t leaf1Eax) {
    constexpr int32_t extendedFamilyMarker = 15;
    ProcessorSignature signature{static_cast<int32_t>(fieldOf(leaf1Eax, 8, 4)),
                                 fieldOf(leaf1Eax, 4, 4), fieldOf(leaf1Eax, 0, 4)};
    if (signature.family == extendedFamilyMarker) {
        signature.family += static_cast<int32_t>(fieldOf(leaf1Eax, 20, 8));
    }
    // Vendors number models with the extended model included from family 6
    // on, later families above 15 too.
    if (signature.family >= 6) {
        signature.model += 16 * fieldOf(leaf1Eax, 16, 4);
    }
    return signature;
}

}  // namespace tarvix
