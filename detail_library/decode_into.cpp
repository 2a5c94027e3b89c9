// Today's decoders' answers, copied into the fixed-capacity detail.
#include <string.h>

#include "feature_numbers.h"
#include "leaves.h"
#include "level.h"
#include "library_detail.h"

namespace tarvix::detail_library {

namespace {

constexpr unsigned osxsaveBit = 27;  // leaf 1 ECX

uint32_t cacheTypeOf(detail::CacheType type) {
    switch (type) {
        case detail::CacheType::data:
            return TARVIX_CACHE_DATA;
        case detail::CacheType::instruction:
            return TARVIX_CACHE_INSTRUCTION;
        case detail::CacheType::unified:
            return TARVIX_CACHE_UNIFIED;
    }
    return TARVIX_CACHE_UNIFIED;
}

void setBit(FeatureBits& bits, int feature) {
    bits.words[feature / featureWordBits] |= uint64_t{1} << (feature % featureWordBits);
}

void copyText(char* to, size_t size, const char* from) {
    strncpy(to, from, size - 1);
    to[size - 1] = '\0';
}

}  // namespace

bool decodeInto(tarvix_detail& answer, const replay::RecordedProcessor& leaves,
                const detail::RegisterState& state) {
    const bool loaded = answer.loaded;
    memset(&answer, 0, sizeof answer);
    answer.loaded = loaded;
    const detail::Detail decoded = detail::decodeDetail(leaves, state);
    if (decoded.hypervisors.size() > mostHypervisors || decoded.caches.size() > mostCaches) {
        return false;
    }
    for (const std::string& name : decoded.features) {
        const int feature = featureNumber(name.c_str());
        if (feature >= 0) {
            setBit(answer.cpu, feature);
        }
    }
    answer.usable = answer.cpu;
    answer.level = detail::levelName(decoded.level);
    answer.microarchitecture = decoded.microarchitecture;

    tarvix_signature& signature = answer.signature;
    signature.size = sizeof signature;
    detail::vendorText(leaves, reinterpret_cast<char(&)[13]>(signature.vendor));
    const ProcessorSignature numbers = detail::signatureOf(leaves);
    signature.family = static_cast<uint32_t>(numbers.family);
    signature.model = numbers.model;
    signature.stepping = numbers.stepping;
    const platform::CpuidLeaf* leaf0 = leaves.find(0);
    signature.max_leaf = leaf0 != nullptr ? leaf0->eax : 0;
    const platform::CpuidLeaf* extendedLimit = detail::reportedLeaf(leaves, replay::firstExtendedLeaf);
    signature.max_extended_leaf = extendedLimit != nullptr ? extendedLimit->eax : 0;

    tarvix_os_state& os = answer.osState;
    os.size = sizeof os;
    os.xcr0_known = state.known ? 1 : 0;
    os.xcr0 = state.known ? state.xcr0 : 0;
    os.osxsave = detail::bitSet(leaves, 1, 0, detail::Register::ecx, osxsaveBit) ? 1 : 0;

    answer.topology = {sizeof answer.topology, decoded.topology.threadsPerCore,
                       decoded.topology.coresPerPackage, decoded.topology.logicalPerPackage};

    for (const detail::Hypervisor& found : decoded.hypervisors) {
        tarvix_hypervisor& hypervisor = answer.hypervisors[answer.hypervisorCount++];
        hypervisor.size = sizeof hypervisor;
        copyText(hypervisor.signature, sizeof hypervisor.signature, found.signature.c_str());
        hypervisor.name = found.name;
        hypervisor.base_leaf = found.baseLeaf;
        hypervisor.max_leaf = found.maxLeaf;
    }
    for (const detail::Cache& found : decoded.caches) {
        answer.caches[answer.cacheCount++] = {sizeof(tarvix_cache), found.level, cacheTypeOf(found.type),
                                              found.sizeKiB, found.ways, found.lineBytes,
                                              found.sharedBy.value_or(0)};
    }
    return true;
}

}  // namespace tarvix::detail_library
