// The entry points that read a detail: each a look at what was decoded.
#include <string.h>

#include "library_detail.h"

namespace tarvix::detail_library {

namespace {

// The fields up to and including the first version's last.
constexpr size_t firstSignatureSize = offsetof(tarvix_signature, max_extended_leaf) + sizeof(uint32_t);
constexpr size_t firstOsStateSize = offsetof(tarvix_os_state, osxsave) + sizeof(uint32_t);
constexpr size_t firstHypervisorSize = offsetof(tarvix_hypervisor, max_leaf) + sizeof(uint32_t);
constexpr size_t firstLeafSize = offsetof(tarvix_leaf, edx) + sizeof(uint32_t);

bool inRange(int feature) {
    return static_cast<unsigned>(feature) < features::featureCount;
}

features::Feature featureOf(int feature) {
    return static_cast<features::Feature>(feature);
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

using namespace tarvix;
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
    return static_cast<int>(features::featureCount);
}

TARVIX_DETAIL_API const char* tarvix_feature_name(int feature) {
    return inRange(feature) ? features::nameOf(featureOf(feature)) : nullptr;
}

TARVIX_DETAIL_API int tarvix_feature_from_name(const char* name) {
    features::Feature feature;
    return features::featureNamed(name, feature) ? static_cast<int>(features::indexOf(feature)) : -1;
}

TARVIX_DETAIL_API int tarvix_detail_has(const tarvix_detail* d, int feature) {
    return d != nullptr && inRange(feature) && answerOf(d)->usable.has(featureOf(feature)) ? 1 : 0;
}

TARVIX_DETAIL_API int tarvix_detail_has_cpu(const tarvix_detail* d, int feature) {
    return d != nullptr && inRange(feature) && answerOf(d)->decoded.features.has(featureOf(feature)) ? 1 : 0;
}

TARVIX_DETAIL_API int tarvix_detail_feature_words(const tarvix_detail* d, tarvix_feature_words* out) {
    if (d == nullptr) {
        return TARVIX_ERROR_ARGUMENT;
    }
    const tarvix_feature_words words = {sizeof words, static_cast<uint32_t>(features::featureCount),
                                        answerOf(d)->usable.words(), answerOf(d)->decoded.features.words()};
    return copySized(out, &words, sizeof words, sizeof words);
}

TARVIX_DETAIL_API const char* tarvix_detail_level(const tarvix_detail* d) {
    return d != nullptr ? features::levelName(answerOf(d)->decoded.level) : nullptr;
}

TARVIX_DETAIL_API const char* tarvix_detail_microarchitecture(const tarvix_detail* d) {
    return d != nullptr ? answerOf(d)->decoded.microarchitecture : nullptr;
}

TARVIX_DETAIL_API int tarvix_detail_signature(const tarvix_detail* d, tarvix_signature* out) {
    return d != nullptr ? copySized(out, &answerOf(d)->signature, sizeof(tarvix_signature), firstSignatureSize)
                        : TARVIX_ERROR_ARGUMENT;
}

TARVIX_DETAIL_API int tarvix_detail_os_state(const tarvix_detail* d, tarvix_os_state* out) {
    return d != nullptr ? copySized(out, &answerOf(d)->osState, sizeof(tarvix_os_state), firstOsStateSize)
                        : TARVIX_ERROR_ARGUMENT;
}

TARVIX_DETAIL_API int tarvix_detail_hypervisor_count(const tarvix_detail* d) {
    return d != nullptr ? static_cast<int>(wholeAnswerOf(d)->decoded.hypervisors.size()) : 0;
}

TARVIX_DETAIL_API int tarvix_detail_hypervisor(const tarvix_detail* d, int index,
                                               tarvix_hypervisor* out) {
    if (index < 0 || index >= tarvix_detail_hypervisor_count(d)) {
        return TARVIX_ERROR_ARGUMENT;
    }
    const detail::Hypervisor& found = wholeAnswerOf(d)->decoded.hypervisors[static_cast<size_t>(index)];
    tarvix_hypervisor hypervisor{};
    hypervisor.size = sizeof hypervisor;
    memcpy(hypervisor.signature, found.signature, sizeof hypervisor.signature);
    hypervisor.name = found.name;
    hypervisor.base_leaf = found.baseLeaf;
    hypervisor.max_leaf = found.maxLeaf;
    return copySized(out, &hypervisor, sizeof hypervisor, firstHypervisorSize);
}

TARVIX_DETAIL_API int tarvix_detail_leaf_count(const tarvix_detail* d) {
    return d != nullptr ? static_cast<int>(wholeAnswerOf(d)->leaves.size()) : 0;
}

TARVIX_DETAIL_API int tarvix_detail_leaf(const tarvix_detail* d, int index, tarvix_leaf* out) {
    if (index < 0 || index >= tarvix_detail_leaf_count(d)) {
        return TARVIX_ERROR_ARGUMENT;
    }
    const replay::RecordedLeaf& found = wholeAnswerOf(d)->leaves[static_cast<size_t>(index)];
    const tarvix_leaf leaf = {sizeof leaf,      found.leaf,       found.subLeaf,   found.answer.eax,
                              found.answer.ebx, found.answer.ecx, found.answer.edx};
    return copySized(out, &leaf, sizeof leaf, firstLeafSize);
}

}  // extern "C"
