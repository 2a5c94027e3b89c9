// SGX, Intel's enclaves, as leaf 0x12 enumerates them when leaf 7 says SGX is
// there (Intel SDM vol. 2A, CPUID leaf 12H sub-leaves 0 and 1).
#pragma once

#include <stdint.h>

#include "catalogue.h"
#include "leaves.h"

namespace tarvix::detail {

struct Sgx {
    bool present = false;          // SGX set (7.0 EBX bit 2) and leaf 0x12 reported
    bool sgx1 = false;             // 0x12.0 EAX bit 0
    bool sgx2 = false;             // EAX bit 1
    uint32_t maxEnclaveBits32 = 0; // EDX[7:0]: enclaves up to 2^n bytes outside 64-bit mode
    uint32_t maxEnclaveBits64 = 0; // EDX[15:8]: in 64-bit mode
    bool implausibleSize = false;  // an exponent beyond its mode's address width
    bool attributesReported = false;  // sub-leaf 1
    uint64_t attributes = 0;       // 0x12.1 EBX:EAX, the SECS.ATTRIBUTES bits that may be set
    uint64_t xfrm = 0;             // EDX:ECX, the XSAVE features an enclave may use
};

Sgx decodeSgx(const RecordedProcessor& processor, const features::FeatureSet& features);

}  // namespace tarvix::detail
