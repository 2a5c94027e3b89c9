#include "this_processor.h"

#include "catalogue.h"
#include "detail.h"
#include "leaves.h"
#include "replay_seam.h"

namespace tarvix::reading {

namespace {

using platform::CpuidLeaf;
using replay::RecordedProcessor;

// Bounds for the sub-leaf walks, beyond any processor's: a processor that
// never ends a list must not hold up the reading.
constexpr uint32_t mostListedSubLeaves = 64;
constexpr uint32_t everySubLeaf = mostListedSubLeaves - 1;
constexpr uint32_t lastHypervisorBase = 0x4000FF00u;
constexpr uint32_t hypervisorBlock = 0x100;
constexpr uint32_t lastHypervisorLeaf = lastHypervisorBase + hypervisorBlock - 1;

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

// The reading functions below read into Leaves: a recorded processor, or
// the answers read while a decode runs (ReadOnDemand's), each with find,
// has and set.

// The sub-leaf's answer: the one read already, else the processor's,
// recorded.
template <typename Leaves>
CpuidLeaf readSubLeaf(Leaves& leaves, uint32_t leaf, uint32_t subLeaf) {
    if (const CpuidLeaf* read = leaves.find(leaf, subLeaf)) {
        return *read;
    }
    const CpuidLeaf answer = query(leaf, subLeaf);
    leaves.set(leaf, subLeaf, answer);
    return answer;
}

// Sub-leaf n from 2 on exists when bit n of EDX:EAX (XCR0's components) of
// sub-leaf 0 or of EDX:ECX (IA32_XSS's) of sub-leaf 1 is set (Intel SDM
// vol. 2A, CPUID leaf 0DH); a component that answers zeros is not kept.
template <typename Leaves>
void readStateComponents(Leaves& leaves, const CpuidLeaf& first, uint32_t lastSubLeaf) {
    constexpr uint32_t leaf = 0xD;
    if (lastSubLeaf < 1) {
        return;
    }
    const CpuidLeaf supervisor = readSubLeaf(leaves, leaf, 1);
    const uint64_t components = ((uint64_t{first.edx} << 32) | first.eax) |
                                ((uint64_t{supervisor.edx} << 32) | supervisor.ecx);
    for (uint32_t subLeaf = 2; subLeaf <= lastSubLeaf; ++subLeaf) {
        if (((components >> subLeaf) & 1u) == 0 || leaves.has(leaf, subLeaf)) {
            continue;
        }
        const CpuidLeaf answer = query(leaf, subLeaf);
        if (!isZero(answer)) {
            leaves.set(leaf, subLeaf, answer);
        }
    }
}

// Reads sub-leaves from firstSubLeaf to lastSubLeaf until ends(answer) says
// the list ended there; keepEnd records the answer that ended it.
template <typename Leaves, typename Ends>
void readUntil(Leaves& leaves, uint32_t leaf, uint32_t firstSubLeaf, uint32_t lastSubLeaf,
               bool keepEnd, Ends ends) {
    for (uint32_t subLeaf = firstSubLeaf; subLeaf <= lastSubLeaf; ++subLeaf) {
        const CpuidLeaf* read = leaves.find(leaf, subLeaf);
        const CpuidLeaf answer = read != nullptr ? *read : query(leaf, subLeaf);
        const bool ended = ends(answer);
        if (read == nullptr && (!ended || keepEnd)) {
            leaves.set(leaf, subLeaf, answer);
        }
        if (ended) {
            return;
        }
    }
}

// The leaf's sub-leaves up to lastSubLeaf (everySubLeaf: all it lists), as
// it lists them; those read already are not asked again.
template <typename Leaves>
void readLeaf(Leaves& leaves, uint32_t leaf, uint32_t lastSubLeaf) {
    // Sub-leaf 0 is the leaf's answer even when it lists nothing (leaf 4 on
    // a processor that does not implement it).
    const CpuidLeaf first = readSubLeaf(leaves, leaf, 0);
    const auto nullCacheType = [](const CpuidLeaf& answer) { return (answer.eax & 0x1Fu) == 0; };
    const auto levelTypeZero = [](const CpuidLeaf& answer) {
        return ((answer.ecx >> 8) & 0xFFu) == 0;
    };
    switch (subLeavesOf(leaf)) {
        case SubLeaves::none:
            return;
        case SubLeaves::untilNullCacheType:
            if (!nullCacheType(first)) {
                readUntil(leaves, leaf, 1, lastSubLeaf, false, nullCacheType);
            }
            return;
        case SubLeaves::countInSubLeafZero:
            for (uint32_t subLeaf = 1; subLeaf <= first.eax && subLeaf <= lastSubLeaf; ++subLeaf) {
                readSubLeaf(leaves, leaf, subLeaf);
            }
            return;
        case SubLeaves::untilLevelTypeZero:
            if (!levelTypeZero(first)) {
                readUntil(leaves, leaf, 1, lastSubLeaf, true, levelTypeZero);
            }
            return;
        case SubLeaves::stateComponents:
            readStateComponents(leaves, first, lastSubLeaf);
            return;
        case SubLeaves::resourceIds:
            for (uint32_t id = 1; id <= highestResourceId && id <= lastSubLeaf; ++id) {
                if (((resourcesOf(leaf, first) >> id) & 1u) != 0) {
                    readSubLeaf(leaves, leaf, id);
                }
            }
            return;
        case SubLeaves::untilInvalidSgxType:
            if (lastSubLeaf >= 1) {
                readSubLeaf(leaves, leaf, 1);
                readUntil(leaves, leaf, 2, lastSubLeaf, false,
                          [](const CpuidLeaf& answer) { return (answer.eax & 0xFu) == 0; });
            }
            return;
    }
}

// Whether a decoder that looks up the leaf's sub-leaves one after another
// reads all it lists: the walks and counted lists. The others are read up
// to the sub-leaf looked up.
bool readWhole(uint32_t leaf) {
    const SubLeaves kind = subLeavesOf(leaf);
    return kind == SubLeaves::untilNullCacheType || kind == SubLeaves::untilLevelTypeZero ||
           kind == SubLeaves::countInSubLeafZero;
}

// The ranges a reading reads, each from its first leaf up to the limit that
// leaf reports and no further than its last: the Centaur range only on the
// vendors that define it (their other processors answer with some other
// leaf there).
struct Range {
    uint32_t first;
    uint32_t last;
};
constexpr Range standardRange = {0, replay::highestKeptStandardLeaf};
constexpr Range extendedRange = {replay::firstExtendedLeaf, replay::highestKeptExtendedLeaf};
constexpr Range centaurRange = {detail::centaurLeafBase, detail::centaurLeafBase + 0xFF};
constexpr Range ranges[] = {standardRange, extendedRange, centaurRange};

bool readsCentaurRange(const RecordedProcessor& processor) {
    const detail::Vendor vendor = detail::vendorOf(processor);
    return vendor == detail::Vendor::centaur || vendor == detail::Vendor::zhaoxin;
}

uint32_t highestOf(const RecordedProcessor& processor, const Range& range) {
    const uint32_t limit = detail::highestReportedLeaf(processor, range.first);
    return limit < range.last ? limit : range.last;
}

void readRange(RecordedProcessor& processor, const Range& range) {
    readLeaf(processor, range.first, everySubLeaf);
    const uint32_t highest = highestOf(processor, range);
    for (uint32_t leaf = range.first + 1; leaf <= highest; ++leaf) {
        readLeaf(processor, leaf, everySubLeaf);
    }
}

void readFirstTwoLeaves(RecordedProcessor& processor, const Range& range) {
    readLeaf(processor, range.first, everySubLeaf);
    if (highestOf(processor, range) > range.first) {
        readLeaf(processor, range.first + 1, everySubLeaf);
    }
}

bool namesHypervisor(const CpuidLeaf& signature) {
    return (signature.ebx | signature.ecx | signature.edx) != 0;
}

// The highest leaf of the hypervisor's block that its signature leaf
// names. KVM answers 0 for its one further leaf.
uint32_t highestHypervisorLeaf(uint32_t base, const CpuidLeaf& signature) {
    return signature.eax > base && signature.eax < base + hypervisorBlock ? signature.eax : base + 1;
}

// Each hypervisor's signature leaf, one block of 0x100 leaves each, until
// one names none; with their further leaves too when withLeaves says so.
template <typename Leaves>
void readHypervisors(Leaves& leaves, bool withLeaves) {
    for (uint32_t base = detail::hypervisorLeafBase; base <= lastHypervisorBase;
         base += hypervisorBlock) {
        const CpuidLeaf signature = readSubLeaf(leaves, base, 0);
        if (!namesHypervisor(signature)) {
            return;
        }
        for (uint32_t leaf = base + 1; withLeaves && leaf <= highestHypervisorLeaf(base, signature);
             ++leaf) {
            readSubLeaf(leaves, leaf, 0);
        }
    }
}

bool identified(RecordedProcessor& processor, detail::RegisterState& state) {
    processor.clear();
    state = detail::RegisterState{};
    if (!replay::liveMachine().hasIdentificationInstruction()) {
        processor.hasIdentificationInstruction = false;
        return false;
    }
    return true;
}

// XGETBV faults unless the operating system has enabled it.
void readEnabledStates(const RecordedProcessor& processor, detail::RegisterState& state) {
    if (setsBit(processor, features::Feature::osxsave)) {
        state.known = true;
        state.xcr0 = replay::liveMachine().readEnabledStates();
    }
}

// The leaves a decode looks up that the processor lacks, each read when it
// is first looked up as the whole reading reads it, into a store of its
// own: appended, never moved, so that every answer a decoder holds stays
// where it is. Kept in the processor once the decode is done.
class ReadOnDemand {
public:
    explicit ReadOnDemand(RecordedProcessor& processor) : processor_(processor) {
        processor_.missing = &asked_;
    }
    ~ReadOnDemand() { processor_.missing = nullptr; }
    ReadOnDemand(const ReadOnDemand&) = delete;
    ReadOnDemand& operator=(const ReadOnDemand&) = delete;

    // What the decode looked up, kept in the processor; false when it was
    // more than this reading can hold.
    bool keep() {
        processor_.missing = nullptr;
        for (size_t at = 0; at < count_; ++at) {
            processor_.set(staged_[at].leaf, staged_[at].subLeaf, staged_[at].answer);
        }
        return !full_;
    }

    // Leaves: the processor's answers, then those read here.
    const CpuidLeaf* find(uint32_t leaf, uint32_t subLeaf) const {
        const CpuidLeaf* recorded = processor_.find(leaf, subLeaf);
        return recorded != nullptr ? recorded : findStaged(leaf, subLeaf);
    }
    bool has(uint32_t leaf, uint32_t subLeaf) const { return find(leaf, subLeaf) != nullptr; }
    void set(uint32_t leaf, uint32_t subLeaf, const CpuidLeaf& answer) {
        if (count_ == stagedCapacity) {
            full_ = true;
            return;
        }
        staged_[count_++] = replay::RecordedLeaf{leaf, subLeaf, answer};
    }

private:
    // Several times what the largest processors' decodes look up (some
    // thirty answers on a Granite Rapids), and small on the stack.
    static constexpr size_t stagedCapacity = 160;
    static constexpr size_t readCapacity = 80;
    struct Read {
        uint32_t leaf;
        uint32_t lastSubLeaf;
    };

    static const CpuidLeaf* answer(void* context, uint32_t leaf, uint32_t subLeaf) {
        ReadOnDemand& reading = *static_cast<ReadOnDemand*>(context);
        // The processor's own lookups below find only what it holds.
        reading.processor_.missing = nullptr;
        reading.readLookedUp(leaf, subLeaf);
        // The processor lacks it, or the lookup would not have come here.
        const CpuidLeaf* found = reading.findStaged(leaf, subLeaf);
        reading.processor_.missing = &reading.asked_;
        return found;
    }

    const CpuidLeaf* findStaged(uint32_t leaf, uint32_t subLeaf) const {
        for (size_t at = 0; at < count_; ++at) {
            if (staged_[at].leaf == leaf && staged_[at].subLeaf == subLeaf) {
                return &staged_[at].answer;
            }
        }
        return nullptr;
    }

    void readLookedUp(uint32_t leaf, uint32_t subLeaf) {
        if (!wholeReadingReads(leaf) || readAlready(leaf, subLeaf)) {
            return;
        }
        if (readCount_ == readCapacity) {
            full_ = true;
            return;
        }
        const uint32_t lastSubLeaf = readWhole(leaf) ? everySubLeaf : subLeaf;
        reads_[readCount_++] = {leaf, lastSubLeaf};
        if (leaf >= detail::hypervisorLeafBase && leaf <= lastHypervisorLeaf) {
            readHypervisorLeaf(leaf);
        } else {
            readLeaf(*this, leaf, lastSubLeaf);
        }
    }

    bool readAlready(uint32_t leaf, uint32_t subLeaf) const {
        for (size_t at = 0; at < readCount_; ++at) {
            if (reads_[at].leaf == leaf && reads_[at].lastSubLeaf >= subLeaf) {
                return true;
            }
        }
        return false;
    }

    // Decoders look up a range's leaves only below the limit it reports,
    // and a hypervisor's only where leaf 1 says one runs the processor.
    bool wholeReadingReads(uint32_t leaf) const {
        for (const Range& range : ranges) {
            if (leaf >= range.first && leaf <= range.last) {
                return range.first != centaurRange.first || readsCentaurRange(processor_);
            }
        }
        return leaf >= detail::hypervisorLeafBase && leaf <= lastHypervisorLeaf &&
               setsBit(processor_, features::Feature::hypervisor);
    }

    // Every hypervisor's signature leaf, then the leaf when it is not one
    // and its block's signature names it.
    void readHypervisorLeaf(uint32_t leaf) {
        readHypervisors(*this, false);
        const uint32_t base = leaf & ~(hypervisorBlock - 1);
        const CpuidLeaf* signature = find(base, 0);
        if (leaf != base && signature != nullptr && namesHypervisor(*signature) &&
            leaf <= highestHypervisorLeaf(base, *signature)) {
            readSubLeaf(*this, leaf, 0);
        }
    }

    RecordedProcessor& processor_;
    const replay::MissingLeaves asked_ = {answer, this};
    replay::RecordedLeaf staged_[stagedCapacity];
    size_t count_ = 0;
    Read reads_[readCapacity];
    size_t readCount_ = 0;
    bool full_ = false;
};

// The leaves that place a CPU and describe its core's type and caches
// (detail/apic_topology.cpp, core_types.cpp, caches.cpp): they differ
// between the CPUs of one machine. Leaf 2's descriptors and 0x80000005 and
// 0x80000006 describe the caches only of processors without leaf 4 and
// 0x8000001D, none of them with two kinds of core.
constexpr uint32_t placingLeaves[] = {0x1, 0x4, 0xB, 0x1A, 0x1F, 0x8000001D, 0x8000001E, 0x80000026};

// A decode step that reads what it looks up; false when that was more than
// the reading could hold.
template <typename Decode>
bool decodedOnDemand(RecordedProcessor& processor, Decode decode) {
    ReadOnDemand reading(processor);
    decode();
    return reading.keep();
}

}  // namespace

VaryingLeaves::VaryingLeaves() {
    add(standardRange.first, 0);
    add(extendedRange.first, 0);
    for (const uint32_t leaf : placingLeaves) {
        add(leaf, everySubLeaf);
    }
    for (const features::FeatureBit& bit : features::featureBits()) {
        add(bit.leaf, bit.subLeaf);
    }
    for (const features::VersionedFeature& version : features::versionedFeatures()) {
        add(version.leaf, version.subLeaf);
    }
}

void VaryingLeaves::add(uint32_t leaf, uint32_t lastSubLeaf) {
    // Only the standard and extended ranges: a CPU reads them within its
    // own limits.
    if (leaf > extendedRange.last || (leaf > standardRange.last && leaf < extendedRange.first)) {
        return;
    }
    if (readWhole(leaf)) {
        lastSubLeaf = everySubLeaf;
    }
    for (size_t at = 0; at < count_; ++at) {
        if (leaves_[at].leaf == leaf) {
            if (leaves_[at].lastSubLeaf < lastSubLeaf) {
                leaves_[at].lastSubLeaf = lastSubLeaf;
            }
            return;
        }
    }
    if (count_ < capacity) {
        leaves_[count_++] = {leaf, lastSubLeaf};
    }
}

bool VaryingLeaves::has(uint32_t leaf) const {
    for (size_t at = 0; at < count_; ++at) {
        if (leaves_[at].leaf == leaf) {
            return true;
        }
    }
    return false;
}

bool VaryingLeaves::read(RecordedProcessor& processor) const {
    detail::RegisterState unread;
    if (!identified(processor, unread)) {
        return false;
    }
    readLeaf(processor, standardRange.first, 0);
    readLeaf(processor, extendedRange.first, 0);
    const uint32_t highest[] = {highestOf(processor, standardRange), highestOf(processor, extendedRange)};
    for (size_t at = 0; at < count_; ++at) {
        const Leaf& wanted = leaves_[at];
        const bool extended = wanted.leaf >= extendedRange.first;
        if (wanted.leaf <= highest[extended ? 1 : 0]) {
            readLeaf(processor, wanted.leaf, wanted.lastSubLeaf);
        }
    }
    return true;
}

void VaryingLeaves::takeTheRest(const RecordedProcessor& first, RecordedProcessor& cpu) const {
    for (size_t at = 0; at < first.size(); ++at) {
        const replay::RecordedLeaf& answer = first[at];
        if (!has(answer.leaf)) {
            cpu.add(answer.leaf, answer.subLeaf, answer.answer);
        }
    }
}

bool readThisProcessor(RecordedProcessor& processor, detail::RegisterState& state) {
    if (!identified(processor, state)) {
        return false;
    }
    readRange(processor, standardRange);
    readRange(processor, extendedRange);
    if (setsBit(processor, features::Feature::hypervisor)) {
        readHypervisors(processor, true);
    }
    if (readsCentaurRange(processor)) {
        readRange(processor, centaurRange);
    }
    readEnabledStates(processor, state);
    state.permissionsKnown =
        replay::liveMachine().readStatePermissions(state.permitted, state.requestable);
    return true;
}

bool readFeatureLeaves(RecordedProcessor& processor, detail::RegisterState& state, detail::Detail& decoded) {
    if (!identified(processor, state)) {
        return false;
    }
    // Leaves 0, 1, 0x80000000 and 0x80000001 hold the vendor, the limits and
    // the bits that say which further leaves exist.
    readFirstTwoLeaves(processor, standardRange);
    readFirstTwoLeaves(processor, extendedRange);
    readEnabledStates(processor, state);
    decoded = detail::Detail{};
    if (!decodedOnDemand(processor, [&] { detail::decodeFeatureDetail(processor, state, decoded); })) {
        // More than the reading could hold: every leaf, as tarvix-info reads it.
        readThisProcessor(processor, state);
        decoded = detail::Detail{};
        detail::decodeFeatureDetail(processor, state, decoded);
    }
    return true;
}

void readMachineLeaves(RecordedProcessor& processor, detail::Detail& decoded) {
    if (!decodedOnDemand(processor, [&] { detail::decodeMachineDetail(processor, decoded); })) {
        detail::RegisterState state;
        readThisProcessor(processor, state);
        detail::decodeMachineDetail(processor, decoded);
    }
}

bool readDecodedLeaves(RecordedProcessor& processor, detail::RegisterState& state,
                       detail::Detail& decoded) {
    if (!readFeatureLeaves(processor, state, decoded)) {
        return false;
    }
    readMachineLeaves(processor, decoded);
    return true;
}

}  // namespace tarvix::reading
