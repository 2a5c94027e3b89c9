#include "sgx.h"

#include "register_field.h"

namespace tarvix::detail {

namespace {

constexpr uint32_t sgxLeaf = 0x12;

uint64_t wordsOf(uint32_t high, uint32_t low) {
    return (static_cast<uint64_t>(high) << 32) | low;
}

}  // namespace

Sgx decodeSgx(const RecordedProcessor& processor, const features::FeatureSet& features) {
    Sgx sgx;
    if (!features.has(features::Feature::sgx)) {
        return sgx;
    }
    const CpuidLeaf* capabilities = reportedLeaf(processor, sgxLeaf);
    if (capabilities == nullptr) {
        return sgx;
    }
    sgx.present = true;
    sgx.sgx1 = fieldOf(capabilities->eax, 0, 1) != 0;
    sgx.sgx2 = fieldOf(capabilities->eax, 1, 1) != 0;
    sgx.maxEnclaveBits32 = fieldOf(capabilities->edx, 0, 8);
    sgx.maxEnclaveBits64 = fieldOf(capabilities->edx, 8, 8);
    sgx.implausibleSize = sgx.maxEnclaveBits32 > 32 || sgx.maxEnclaveBits64 > 64;
    if (const CpuidLeaf* attributes = reportedLeaf(processor, sgxLeaf, 1)) {
        sgx.attributesReported = true;
        sgx.attributes = wordsOf(attributes->ebx, attributes->eax);
        sgx.xfrm = wordsOf(attributes->edx, attributes->ecx);
    }
    return sgx;
}

}  // namespace tarvix::detail
