// What a tarvix_detail holds: the detail decoder's answer, the features the
// operating system lets a program use, and the system's state, all decoded
// once in place, so that a query is a read and a loaded dump lives in one
// block.
#pragma once

#include <stddef.h>

#include "cpu_counts.h"
#include "detail.h"
#include "recorded_processor.h"
#include "tarvix/detail.h"

namespace tarvix::detail_library {

// A tarvix_detail is one of these. The public type stays incomplete, here as
// for hosts, so that the binary interface says nothing of what it holds.
// Made with `new Answer`, not `Answer{}`: each member is set as it says, and
// the leaves' room is left untouched rather than zero-filled.
struct Answer {
    // Loaded ones are freed; this processor's is not.
    bool loaded = false;
    detail::Detail decoded{};
    // The CPUID bits, with the derived names they set, whose register state
    // the operating system enables.
    features::FeatureSet usable{};
    tarvix_signature signature{};
    tarvix_os_state osState{};
    replay::RecordedProcessor leaves;
    // A loaded dump's, of every CPU it holds; this processor's are read
    // apart, when first asked (thisMachineCounts).
    CpuCounts counts{};
};

inline const Answer* answerOf(const tarvix_detail* detail) {
    return reinterpret_cast<const Answer*>(detail);
}

// The answer with its machine decoded too (detail::decodeMachineDetail):
// loaded ones are whole; this processor's machine is read on the first call
// that asks for it.
const Answer* wholeAnswerOf(const tarvix_detail* detail);

inline const tarvix_detail* handleOf(const Answer* answer) {
    return reinterpret_cast<const tarvix_detail*>(answer);
}

inline tarvix_detail* handleOf(Answer* answer) {
    return reinterpret_cast<tarvix_detail*>(answer);
}

// Decodes answer's leaves into the rest of it, whole; its loaded flag stays.
void decodeInto(Answer& answer, const detail::RegisterState& state);
// The same from its decoded detail, already in place.
void completeInto(Answer& answer, const detail::RegisterState& state);

// Copies a filled struct out to a caller's of the size it says (at most the
// whole), setting its size to what was copied; TARVIX_ERROR_ARGUMENT when
// out is null or smaller than the struct's first version, firstSize.
int copySized(void* out, const void* filled, size_t filledSize, size_t firstSize);

// message gets the text, cut to size and terminated, when size > 0.
void putMessage(char* message, size_t size, const char* text);

}  // namespace tarvix::detail_library
