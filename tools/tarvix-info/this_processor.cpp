#include "this_processor.h"

#include "catalogue.h"
#include "leaves.h"
#include "replay_seam.h"

namespace tarvix::info {

namespace {

using platform::CpuidLeaf;
using replay::RecordedProcessor;

// Bounds for the sub-leaf walks, beyond any processor's: a processor that
// never ends a list must not hold up the reading.
constexpr uint32_t mostListedSubLeaves = 64;
constexpr uint32_t lastHypervisorBase = 0x4000FF00u;
constexpr uint32_t hypervisorBlock = 0x100;

// How a leaf says which sub-leaves it has (Intel SDM vol. 2A and AMD APM
// vol. 3, CPUID).
enum class SubLeaves {
    none,
    untilNullCacheType,   // EAX[4:0] 0 ends the list, and is no cache
    countInSubLeafZero,   // sub-leaf 0's EAX is the highest
    untilLevelTypeZero,   // ECX[15:8] 0 ends the list, and is recorded
    stateComponents,      // 0 and 1, then each component the processor has
    fixedFew,             // 0 to 3
    untilInvalidSgxType,  // 0 and 1, then EAX[3:0] 0 ends the EPC sections
};

SubLeaves subLeavesOf(uint32_t leaf) {
    switch (leaf) {
        case 0x4:
        case 0x8000001D:
            return SubLeaves::untilNullCacheType;
        case 0x7:
        case 0x14:
        case 0x17:
        case 0x18:
        case 0x1D:
        case 0x1E:
        case 0x20:
        case 0x24:
        case 0x29:
            return SubLeaves::countInSubLeafZero;
        case 0xB:
        case 0x1F:
        case 0x80000026:
            return SubLeaves::untilLevelTypeZero;
        case 0xD:
            return SubLeaves::stateComponents;
        case 0xF:
        case 0x10:
        case 0x80000020:
            return SubLeaves::fixedFew;
        case 0x12:
            return SubLeaves::untilInvalidSgxType;
        default:
            return SubLeaves::none;
    }
}

// Whether the leaves read so far set the feature's bit, where the
// catalogue puts it.
bool setsBit(const RecordedProcessor& processor, features::Feature feature) {
    const features::FeatureBit& bit = *features::entryOf(feature).bit;
    return detail::bitSet(processor, bit.leaf, bit.subLeaf, bit.reg, bit.bit);
}

bool isZero(const CpuidLeaf& answer) {
    return (answer.eax | answer.ebx | answer.ecx | answer.edx) == 0;
}

void readLeaf(RecordedProcessor& processor, uint32_t leaf) {
    const CpuidLeaf first = replay::liveMachine().queryCpuid(leaf, 0);
    const SubLeaves kind = subLeavesOf(leaf);
    // Sub-leaf 0 is the leaf's answer even when it lists nothing (leaf 4 on
    // a processor that does not implement it).
    processor.set(leaf, 0, first);
    for (uint32_t subLeaf = 1; subLeaf < mostListedSubLeaves; ++subLeaf) {
        if (kind == SubLeaves::none || (kind == SubLeaves::countInSubLeafZero && subLeaf > first.eax) ||
            (kind == SubLeaves::untilNullCacheType && (first.eax & 0x1Fu) == 0) ||
            (kind == SubLeaves::fixedFew && subLeaf > 3) ||
            (kind == SubLeaves::untilLevelTypeZero && ((first.ecx >> 8) & 0xFFu) == 0)) {
            return;
        }
        const CpuidLeaf answer = replay::liveMachine().queryCpuid(leaf, subLeaf);
        switch (kind) {
            case SubLeaves::untilNullCacheType:
                if ((answer.eax & 0x1Fu) == 0) {
                    return;
                }
                break;
            case SubLeaves::untilLevelTypeZero:
                processor.set(leaf, subLeaf, answer);
                if (((answer.ecx >> 8) & 0xFFu) == 0) {
                    return;
                }
                continue;
            case SubLeaves::stateComponents:
                if (subLeaf > 1 && isZero(answer)) {
                    continue;
                }
                break;
            case SubLeaves::untilInvalidSgxType:
                if (subLeaf > 1 && (answer.eax & 0xFu) == 0) {
                    return;
                }
                break;
            default:
                break;
        }
        processor.set(leaf, subLeaf, answer);
    }
}

// A range's first leaf, then the rest up to the limit it reports, and no
// further than last.
void readRange(RecordedProcessor& processor, uint32_t first, uint32_t last) {
    readLeaf(processor, first);
    const uint32_t limit = detail::highestReportedLeaf(processor, first);
    const uint32_t highest = limit < last ? limit : last;
    for (uint32_t leaf = first + 1; leaf <= highest; ++leaf) {
        readLeaf(processor, leaf);
    }
}

void readHypervisors(RecordedProcessor& processor) {
    for (uint32_t base = detail::hypervisorLeafBase; base <= lastHypervisorBase;
         base += hypervisorBlock) {
        const CpuidLeaf signature = replay::liveMachine().queryCpuid(base, 0);
        processor.set(base, 0, signature);
        if ((signature.ebx | signature.ecx | signature.edx) == 0) {
            return;
        }
        // KVM answers 0 for its one further leaf.
        const uint32_t highest =
            signature.eax > base && signature.eax < base + hypervisorBlock ? signature.eax : base + 1;
        for (uint32_t leaf = base + 1; leaf <= highest; ++leaf) {
            processor.set(leaf, 0, replay::liveMachine().queryCpuid(leaf, 0));
        }
    }
}

}  // namespace

bool readThisProcessor(RecordedProcessor& processor, detail::RegisterState& state) {
    processor.clear();
    state = detail::RegisterState{};
    if (!replay::liveMachine().hasIdentificationInstruction()) {
        processor.hasIdentificationInstruction = false;
        return false;
    }
    readRange(processor, 0, replay::highestKeptStandardLeaf);
    readRange(processor, replay::firstExtendedLeaf, replay::highestKeptExtendedLeaf);
    if (setsBit(processor, features::Feature::hypervisor)) {
        readHypervisors(processor);
    }
    const detail::Vendor vendor = detail::vendorOf(processor);
    if (vendor == detail::Vendor::centaur || vendor == detail::Vendor::zhaoxin) {
        readRange(processor, detail::centaurLeafBase, detail::centaurLeafBase + 0xFF);
    }
    // XGETBV faults unless the operating system has enabled it.
    if (setsBit(processor, features::Feature::osxsave)) {
        state.known = true;
        state.xcr0 = replay::liveMachine().readEnabledStates();
    }
    state.permissionsKnown =
        replay::liveMachine().readStatePermissions(state.permitted, state.requestable);
    return true;
}

}  // namespace tarvix::info
