// What a tarvix_detail holds: every answer decoded once, in fixed capacity,
// so that a query is a read and a loaded dump lives in one block.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "detail.h"
#include "recorded_processor.h"
#include "tarvix/detail.h"

namespace tarvix::detail_library {

// More than the feature table's rows.
constexpr int mostFeatures = 1024;
constexpr int featureWordBits = 64;
constexpr int featureWords = mostFeatures / featureWordBits;
// As many as the decoders can find: a signature per block of 0x100
// hypervisor leaves, a cache per sub-leaf of the deterministic cache leaves.
constexpr int mostHypervisors = 256;
constexpr int mostCaches = 64;

struct FeatureBits {
    uint64_t words[featureWords];
};

inline bool holds(const FeatureBits& bits, int feature) {
    return ((bits.words[feature / featureWordBits] >> (feature % featureWordBits)) & 1u) != 0;
}

}  // namespace tarvix::detail_library

struct tarvix_detail {
    // Loaded ones are freed; this processor's is not.
    bool loaded;
    tarvix::detail_library::FeatureBits cpu;
    tarvix::detail_library::FeatureBits usable;
    const char* level;
    const char* microarchitecture;
    tarvix_signature signature;
    tarvix_os_state osState;
    tarvix_topology topology;
    int hypervisorCount;
    tarvix_hypervisor hypervisors[tarvix::detail_library::mostHypervisors];
    int cacheCount;
    tarvix_cache caches[tarvix::detail_library::mostCaches];
};

namespace tarvix::detail_library {

// Decodes the leaves into answer, whole; false when the processor has more
// of something than answer can hold.
bool decodeInto(tarvix_detail& answer, const replay::RecordedProcessor& leaves,
                const detail::RegisterState& state);

// Copies a filled struct out to a caller's of the size it says (at most the
// whole), keeping the caller's size; TARVIX_ERROR_ARGUMENT when out is null
// or smaller than the struct's first version, firstSize.
int copySized(void* out, const void* filled, size_t filledSize, size_t firstSize);

// message gets the text, cut to size and terminated, when size > 0.
void putMessage(char* message, size_t size, const char* text);

}  // namespace tarvix::detail_library
