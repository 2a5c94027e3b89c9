#include "cet.h"

namespace tarvix::detail {

namespace {

constexpr unsigned userStateBit = 11;       // 0xD.1 ECX
constexpr unsigned supervisorStateBit = 12;

}  // namespace

Cet decodeCet(const RecordedProcessor& processor, const features::FeatureSet& features) {
    Cet cet;
    cet.shadowStack = features.has(features::Feature::shstk);
    cet.indirectBranchTracking = features.has(features::Feature::ibt);
    cet.userState = bitSet(processor, 0xD, 1, Register::ecx, userStateBit);
    cet.supervisorState = bitSet(processor, 0xD, 1, Register::ecx, supervisorStateBit);
    return cet;
}

}  // namespace tarvix::detail
