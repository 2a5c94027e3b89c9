// The detail decoder's answer and what the operating system makes of it.
#include "library_detail.h"

namespace tarvix::detail_library {

void decodeInto(Answer& answer, const detail::RegisterState& state) {
    answer.decoded = detail::decodeDetail(answer.leaves, state);
    completeInto(answer, state);
}

void completeInto(Answer& answer, const detail::RegisterState& state) {
    const replay::RecordedProcessor& leaves = answer.leaves;

    tarvix_os_state& os = answer.osState;
    os = tarvix_os_state{};
    os.size = sizeof os;
    os.xcr0_known = state.known ? 1 : 0;
    os.xcr0 = state.known ? state.xcr0 : 0;
    os.osxsave = answer.decoded.features.has(features::Feature::osxsave) ? 1 : 0;

    // The bits whose states the system enables, and the names they derive.
    features::FeatureSet usable = answer.decoded.features;
    usable.subtract(answer.decoded.osDisabled);
    answer.usable = features::withDerived(usable);

    tarvix_signature& signature = answer.signature;
    signature = tarvix_signature{};
    signature.size = sizeof signature;
    detail::vendorText(leaves, signature.vendor);
    const ProcessorSignature numbers = detail::signatureOf(leaves);
    signature.family = static_cast<uint32_t>(numbers.family);
    signature.model = numbers.model;
    signature.stepping = numbers.stepping;
    const platform::CpuidLeaf* leaf0 = leaves.find(0);
    signature.max_leaf = leaf0 != nullptr ? leaf0->eax : 0;
    const platform::CpuidLeaf* extendedLimit = detail::reportedLeaf(leaves, replay::firstExtendedLeaf);
    signature.max_extended_leaf = extendedLimit != nullptr ? extendedLimit->eax : 0;
}

}  // namespace tarvix::detail_library
