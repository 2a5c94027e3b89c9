// The entry points that read a detail: each a look at what was decoded.
#include <string.h>

#include "feature_numbers.h"
#include "library_detail.h"

namespace tarvix::detail_library {

namespace {

// The fields up to and including the first version's last.
constexpr size_t firstSignatureSize = offsetof(tarvix_signature, max_extended_leaf) + sizeof(uint32_t);
constexpr size_t firstOsStateSize = offsetof(tarvix_os_state, osxsave) + sizeof(uint32_t);
constexpr size_t firstHypervisorSize = offsetof(tarvix_hypervisor, max_leaf) + sizeof(uint32_t);
constexpr size_t firstCacheSize = offsetof(tarvix_cache, shared_by) + sizeof(uint32_t);
constexpr size_t firstTopologySize = offsetof(tarvix_topology, logical_per_package) + sizeof(uint32_t);

// No bit beyond the count is ever set: the bound of the bits will do.
bool inRange(int feature) {
    return static_cast<unsigned>(feature) < static_cast<unsigned>(mostFeatures);
}

}  // namespace

int copySized(void* out, const void* filled, size_t filledSize, size_t firstSize) {
    if (out == nullptr) {
        return TARVIX_ERROR_ARGUMENT;
    }
    uint32_t given;
    memcpy(&given, out, sizeof given);
    if (given < firstSize) {
        return TARVIX_ERROR_ARGUMENT;
    }
    const size_t copied = given < filledSize ? given : filledSize;
    memcpy(out, filled, copied);
    const uint32_t size = static_cast<uint32_t>(copied);
    memcpy(out, &size, sizeof size);
    return TARVIX_OK;
}

}  // namespace tarvix::detail_library

using namespace tarvix::detail_library;

extern "C" {

TARVIX_DETAIL_API const char* tarvix_status_text(int status) {
    switch (status) {
        case TARVIX_OK:
            return "done";
        case TARVIX_ERROR_ARGUMENT:
            return "a bad argument";
        case TARVIX_ERROR_OPEN:
            return "the dump cannot be opened";
        case TARVIX_ERROR_DIRECTORY:
            return "a directory, not a dump";
        case TARVIX_ERROR_READ:
            return "the dump cannot be read";
        case TARVIX_ERROR_DAMAGED:
            return "a damaged dump";
        case TARVIX_ERROR_MEMORY:
            return "no memory for the dump";
        default:
            return nullptr;
    }
}

TARVIX_DETAIL_API int tarvix_feature_count(void) {
    return featureCount();
}

TARVIX_DETAIL_API const char* tarvix_feature_name(int feature) {
    return featureName(feature);
}

TARVIX_DETAIL_API int tarvix_feature_from_name(const char* name) {
    return name != nullptr ? featureNumber(name) : -1;
}

TARVIX_DETAIL_API int tarvix_detail_has(const tarvix_detail* d, int feature) {
    return d != nullptr && inRange(feature) && holds(d->usable, feature) ? 1 : 0;
}

TARVIX_DETAIL_API int tarvix_detail_has_cpu(const tarvix_detail* d, int feature) {
    return d != nullptr && inRange(feature) && holds(d->cpu, feature) ? 1 : 0;
}

TARVIX_DETAIL_API const char* tarvix_detail_level(const tarvix_detail* d) {
    return d != nullptr ? d->level : nullptr;
}

TARVIX_DETAIL_API const char* tarvix_detail_microarchitecture(const tarvix_detail* d) {
    return d != nullptr ? d->microarchitecture : nullptr;
}

TARVIX_DETAIL_API int tarvix_detail_signature(const tarvix_detail* d, tarvix_signature* out) {
    return d != nullptr ? copySized(out, &d->signature, sizeof d->signature, firstSignatureSize)
                        : TARVIX_ERROR_ARGUMENT;
}

TARVIX_DETAIL_API int tarvix_detail_os_state(const tarvix_detail* d, tarvix_os_state* out) {
    return d != nullptr ? copySized(out, &d->osState, sizeof d->osState, firstOsStateSize)
                        : TARVIX_ERROR_ARGUMENT;
}

TARVIX_DETAIL_API int tarvix_detail_topology(const tarvix_detail* d, tarvix_topology* out) {
    return d != nullptr ? copySized(out, &d->topology, sizeof d->topology, firstTopologySize)
                        : TARVIX_ERROR_ARGUMENT;
}

TARVIX_DETAIL_API int tarvix_detail_hypervisor_count(const tarvix_detail* d) {
    return d != nullptr ? d->hypervisorCount : 0;
}

TARVIX_DETAIL_API int tarvix_detail_hypervisor(const tarvix_detail* d, int index,
                                               tarvix_hypervisor* out) {
    return d != nullptr && index >= 0 && index < d->hypervisorCount
               ? copySized(out, &d->hypervisors[index], sizeof(tarvix_hypervisor), firstHypervisorSize)
               : TARVIX_ERROR_ARGUMENT;
}

TARVIX_DETAIL_API int tarvix_detail_cache_count(const tarvix_detail* d) {
    return d != nullptr ? d->cacheCount : 0;
}

TARVIX_DETAIL_API int tarvix_detail_cache(const tarvix_detail* d, int index, tarvix_cache* out) {
    return d != nullptr && index >= 0 && index < d->cacheCount
               ? copySized(out, &d->caches[index], sizeof(tarvix_cache), firstCacheSize)
               : TARVIX_ERROR_ARGUMENT;
}

}  // extern "C"
