// What a tarvix_detail holds: the detail decoder's answer, the features the
// operating system lets a program use, and the system's state, all decoded
// once in place, so that a query is a read and a loaded dump lives in one
// block.
#pragma once

#include <stddef.h>

#include "detail.h"
#include "recorded_processor.h"
#include "tarvix/detail.h"

struct tarvix_detail {
    // Loaded ones are freed; this processor's is not.
    bool loaded;
    tarvix::detail::Detail decoded;
    // The CPUID bits, with the derived names they set, whose register state
    // the operating system enables.
    tarvix::features::FeatureSet usable;
    tarvix_signature signature;
    tarvix_os_state osState;
};

namespace tarvix::detail_library {

// Decodes the leaves into answer, whole; its loaded flag stays.
void decodeInto(tarvix_detail& answer, const replay::RecordedProcessor& leaves,
                const detail::RegisterState& state);

// Copies a filled struct out to a caller's of the size it says (at most the
// whole), setting its size to what was copied; TARVIX_ERROR_ARGUMENT when
// out is null or smaller than the struct's first version, firstSize.
int copySized(void* out, const void* filled, size_t filledSize, size_t firstSize);

// message gets the text, cut to size and terminated, when size > 0.
void putMessage(char* message, size_t size, const char* text);

}  // namespace tarvix::detail_library
