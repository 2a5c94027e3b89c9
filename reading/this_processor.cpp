#include "this_processor.h"

#include "catalogue.h"
#include "leaves.h"
#include "replay_seam.h"

namespace tarvix::reading {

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
    stateComponents,      // 1, then each state component sub-leaves 0 and 1 list
    resourceIds,          // each of 1 to 3 whose bit sub-leaf 0 sets
    untilInvalidSgxType,  // 1, then EAX[3:0] 0 ends the EPC sections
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
            return SubLeaves::resourceIds;
        case 0x12:
            return SubLeaves::untilInvalidSgxType;
        default:
            return SubLeaves::none;
    }
}

// Sub-leaf 0's bits that name the resource sub-leaves: 0xF EDX (bit 1 L3
// monitoring, Intel SDM vol. 2A, CPUID leaf 0FH), 0x10 EBX (bits 1-3 L3 and
// L2 allocation, memory bandwidth; leaf 10H), AMD's 0x80000020 EBX (bits 1-3
// memory bandwidth, slow memory bandwidth, event configuration; AMD APM
// vol. 3, Fn8000_0020).
constexpr uint32_t highestResourceId = 3;
uint32_t resourcesOf(uint32_t leaf, const CpuidLeaf& first) {
    return leaf == 0xF ? first.edx : first.ebx;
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

CpuidLeaf query(uint32_t leaf, uint32_t subLeaf) {
    return replay::liveMachine().queryCpuid(leaf, subLeaf);
}

// Sub-leaf n from 2 on exists when bit n of EDX:EAX (XCR0's components) of
// sub-leaf 0 or of EDX:ECX (IA32_XSS's) of sub-leaf 1 is set (Intel SDM
// vol. 2A, CPUID leaf 0DH); a component that answers zeros is not kept.
void readStateComponents(RecordedProcessor& processor, const CpuidLeaf& first) {
    constexpr uint32_t leaf = 0xD;
    const CpuidLeaf supervisor = query(leaf, 1);
    processor.set(leaf, 1, supervisor);
    const uint64_t components = ((uint64_t{first.edx} << 32) | first.eax) |
                                ((uint64_t{supervisor.edx} << 32) | supervisor.ecx);
    for (uint32_t subLeaf = 2; subLeaf < mostListedSubLeaves; ++subLeaf) {
        if (((components >> subLeaf) & 1u) == 0) {
            continue;
        }
        const CpuidLeaf answer = query(leaf, subLeaf);
        if (!isZero(answer)) {
            processor.set(leaf, subLeaf, answer);
        }
    }
}

// Reads sub-leaves from firstSubLeaf on until ends(answer) says the list
// ended there; keepEnd records the answer that ended it.
template <typename Ends>
void readUntil(RecordedProcessor& processor, uint32_t leaf, uint32_t firstSubLeaf, bool keepEnd,
               Ends ends) {
    for (uint32_t subLeaf = firstSubLeaf; subLeaf < mostListedSubLeaves; ++subLeaf) {
        const CpuidLeaf answer = query(leaf, subLeaf);
        const bool ended = ends(answer);
        if (!ended || keepEnd) {
            processor.set(leaf, subLeaf, answer);
        }
        if (ended) {
            return;
        }
    }
}

void readLeaf(RecordedProcessor& processor, uint32_t leaf) {
    const CpuidLeaf first = query(leaf, 0);
    // Sub-leaf 0 is the leaf's answer even when it lists nothing (leaf 4 on
    // a processor that does not implement it).
    processor.set(leaf, 0, first);
    const auto nullCacheType = [](const CpuidLeaf& answer) { return (answer.eax & 0x1Fu) == 0; };
    const auto levelTypeZero = [](const CpuidLeaf& answer) {
        return ((answer.ecx >> 8) & 0xFFu) == 0;
    };
    switch (subLeavesOf(leaf)) {
        case SubLeaves::none:
            return;
        case SubLeaves::untilNullCacheType:
            if (!nullCacheType(first)) {
                readUntil(processor, leaf, 1, false, nullCacheType);
            }
            return;
        case SubLeaves::countInSubLeafZero:
            for (uint32_t subLeaf = 1; subLeaf <= first.eax && subLeaf < mostListedSubLeaves;
                 ++subLeaf) {
                processor.set(leaf, subLeaf, query(leaf, subLeaf));
            }
            return;
        case SubLeaves::untilLevelTypeZero:
            if (!levelTypeZero(first)) {
                readUntil(processor, leaf, 1, true, levelTypeZero);
            }
            return;
        case SubLeaves::stateComponents:
            readStateComponents(processor, first);
            return;
        case SubLeaves::resourceIds:
            for (uint32_t id = 1; id <= highestResourceId; ++id) {
                if (((resourcesOf(leaf, first) >> id) & 1u) != 0) {
                    processor.set(leaf, id, query(leaf, id));
                }
            }
            return;
        case SubLeaves::untilInvalidSgxType:
            processor.set(leaf, 1, query(leaf, 1));
            readUntil(processor, leaf, 2, false,
                      [](const CpuidLeaf& answer) { return (answer.eax & 0xFu) == 0; });
            return;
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

}  // namespace tarvix::reading
