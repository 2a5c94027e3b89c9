#include "cet.h"

namespace tarvix::detail {

namespace {

constexpr unsigned shadowStackBit = 7;    // 7.0 ECX
constexpr unsigned branchTrackingBit = 20;  // 7.0 EDX
constexpr unsigned userStateBit = 11;     // 0xD.1 ECX
constexpr unsigned supervisorStateBit = 12;

}  // namespace

Cet decodeCet(const RecordedProcessor& processor) {
    Cet cet;
    cet.shadowStack = bitSet(processor, 7, 0, Register::ecx, shadowStackBit);
    cet.indirectBranchTracking = bitSet(processor, 7, 0, Register::edx, branchTrackingBit);
    cet.userState = bitSet(processor, 0xD, 1, Register::ecx, userStateBit);
    cet.supervisorState = bitSet(processor, 0xD, 1, Register::ecx, supervisorStateBit);
    return cet;
}

}  // namespace tarvix::detail
