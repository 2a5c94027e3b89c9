// CET, control-flow enforcement: shadow stacks and indirect branch tracking
// (the catalogue's shstk and ibt) with the supervisor-managed states that
// leaf 0xD.1 ECX says XSAVES saves for them (Intel SDM vol. 1, 13.1: CET_U
// is state 11, CET_S state 12).
#pragma once

#include "catalogue.h"
#include "leaves.h"

namespace tarvix::detail {

struct Cet {
    bool shadowStack = false;
    bool indirectBranchTracking = false;
    bool userState = false;        // 0xD.1 ECX bit 11
    bool supervisorState = false;  // 0xD.1 ECX bit 12
};

// Whether the processor has either half of CET.
inline bool hasCet(const Cet& cet) {
    return cet.shadowStack || cet.indirectBranchTracking;
}

Cet decodeCet(const RecordedProcessor& processor, const features::FeatureSet& features);

}  // namespace tarvix::detail
