#include "code_map.h"

#include <algorithm>
#include <atomic>
#include <memory>

#include "eh_frame.h"
#include "function_symbols.h"
#include "pe_code_starts.h"
#include "reachability.h"
#include "relocations.h"
#include "selector_stores.h"
#include "thread_pool.h"

namespace tarvix::needs {

namespace {

// Known code is decoded in slices of about this many bytes, one slice per
// task: large enough that a task outweighs handing it out.
constexpr uint64_t sliceBytes = 256 * 1024;
// Functions start on this boundary (GCC's and Clang's -falign-functions,
// the assemblers' usual .align/.p2align 4).
constexpr uint64_t functionAlignment = 16;
// The System V gABI's section flag and initializer array types.
constexpr uint64_t sectionExecutable = 0x4;
constexpr uint32_t initArray = 14, finiArray = 15, preinitArray = 16;
// Code that takes the addresses of this many resolvers' variants lists them.
constexpr uint32_t listOfVariants = 8;
// A straight run of this many bytes that decodes holds together however it ends.
constexpr uint64_t longestCheckedRun = 4096;

// One executable range's bytes in memory, and which of them are code.
struct Range {
    const CodeRange* code = nullptr;
    const uint8_t* data = nullptr;
    std::vector<uint8_t> copy;  // where the file is not mapped
    std::unique_ptr<std::atomic<uint64_t>[]> covered;
    // Where a check found that the code does not hold together: read and
    // written only while following, on one thread.
    std::vector<uint64_t> refused;

    bool isRefused(uint64_t offset) const { return (refused[offset / 64] >> (offset % 64)) & 1; }
    void refuse(uint64_t offset) { refused[offset / 64] |= uint64_t{1} << (offset % 64); }

    bool isCovered(uint64_t offset) const {
        return (covered[offset / 64].load(std::memory_order_relaxed) >> (offset % 64)) & 1;
    }
    void cover(uint64_t begin, uint64_t end) {
        for (uint64_t at = begin; at < end;) {
            const uint64_t word = at / 64, first = at % 64;
            const uint64_t count = std::min<uint64_t>(64 - first, end - at);
            const uint64_t mask = (count == 64 ? ~uint64_t{0} : ((uint64_t{1} << count) - 1)) << first;
            covered[word].fetch_or(mask, std::memory_order_relaxed);
            at += count;
        }
    }
};

// A place in the code: a range and an offset in it.
struct Place {
    uint32_t range = 0;
    uint64_t offset = 0;
};

// A place that decoded code names: where a direct branch goes (followed as
// code), or an address it takes (followed only where it holds together).
struct Reference {
    uint32_t fromUnit = 0;
    Place to;
    uint32_t toUnit = 0;  // the unit there, once every unit is known
};

struct Findings {
    std::vector<Reference> branches;  // direct calls, jumps, fall-throughs into other code
    std::vector<Reference> taken;     // addresses taken
};

// A stretch of decoded code and the unit it belongs to.
struct Piece {
    uint32_t range;
    uint64_t begin, end;
    uint32_t unit;
};

constexpr uint32_t noUnit = UINT32_MAX;

class Mapper {
public:
    Mapper(const Bytes& bytes, const Binary& binary, const std::vector<uint64_t>* boundExports,
           CodeVisitor& visitor, CodeMap& map)
        : bytes_(bytes), binary_(binary), boundExports_(boundExports), visitor_(visitor), map_(map),
          tellApart_(boundExports != nullptr) {
        longMode_ = binary.machine == Machine::x86_64;
        ZydisDecoderInit(&decoder_, longMode_ ? ZYDIS_MACHINE_MODE_LONG_64 : ZYDIS_MACHINE_MODE_LEGACY_32,
                         longMode_ ? ZYDIS_STACK_WIDTH_64 : ZYDIS_STACK_WIDTH_32);
    }

    bool run(unsigned threads, std::string& problem);

private:
    bool loadRanges(std::string& problem);
    bool readElf(std::string& problem);
    void readPe();
    void addKnown(uint64_t address, uint64_t size, uint32_t section);
    void addPlace(std::vector<Place>& into, uint64_t address, uint32_t section);
    // A place that code other than resolvers reaches (an entry point, an
    // export, a relocation's target); trusted as a start too.
    void addRoot(uint64_t address, uint32_t section, bool trusted);
    // A function symbol with a size, trusted where the size holds together
    // with the other starts the file names.
    void addSizedSymbol(const CodeSymbol& symbol, uint32_t section,
                        const std::vector<std::pair<uint32_t, uint64_t>>& starts);
    // The place of an address: in a linked file, the range that holds it; in
    // an object file, an offset in the given section's range.
    bool placeOf(uint64_t address, uint32_t section, Place& place) const;
    bool placeInSameRange(uint32_t range, uint64_t address, Place& place) const;

    bool decode(const Range& range, uint64_t offset, ZydisDecodedInstruction& instruction) const;
    // A direct branch's target, or an address the instruction takes.
    bool branchTarget(const ZydisDecodedInstruction& instruction, uint64_t address, uint64_t& target) const;
    bool takenAddress(const ZydisDecodedInstruction& instruction, uint64_t address, uint64_t& target) const;
    static bool endsFlow(const ZydisDecodedInstruction& instruction);
    static bool isPadding(const ZydisDecodedInstruction& instruction);
    bool unlikelyInCode(const ZydisDecodedInstruction& instruction) const;
    // Whether the code from the offset holds together; where it does not,
    // how far the check read (the next place worth checking).
    bool holdsTogether(uint32_t range, uint64_t offset, uint64_t* readUpTo = nullptr);

    // Decodes [begin, end) of the range, or from begin until the flow ends or
    // meets other code when following; returns where it stopped.
    uint64_t decodeStretch(unsigned lane, uint32_t unit, uint32_t range, uint64_t begin, uint64_t end,
                           bool following, Findings& found);
    void follow(std::vector<Reference> work, bool checked);
    void followChecked();
    void decodeKnown(unsigned threads);
    void readGaps();
    void markDispatched();
    void markSelected(const std::vector<uint8_t>& isResolver, std::vector<uint8_t>& candidate);
    void markUnreached();

    uint32_t newUnit(uint32_t range, uint64_t offset, bool guessed);
    bool insideKnown(const Place& place) const;
    uint32_t unitAt(const Place& place) const;
    uint32_t unitAtAddress(uint64_t address) const;  // in a linked file

    const Bytes& bytes_;
    const Binary& binary_;
    const std::vector<uint64_t>* boundExports_;  // sorted; none: every export is a root
    CodeVisitor& visitor_;
    CodeMap& map_;
    // Units tell apart where the file has resolvers or a program's roots
    // are given: only there is code dispatched or unreached.
    bool tellApart_;
    unsigned threads_ = 1;
    ZydisDecoder decoder_;
    bool longMode_ = true;
    std::vector<Range> ranges_;
    std::vector<uint32_t> byAddress_;  // range indexes in address order
    std::vector<Piece> knownPieces_;  // the known functions, merged, in order
    // Kept where units tell apart: each unit's pieces, direct branches
    // between units, the addresses each unit takes, the places that code
    // other than resolvers reaches, and the exports no file binds to.
    std::vector<Piece> pieces_;
    std::vector<Reference> edges_, takenBy_;
    std::vector<Place> required_, unboundExports_;
    // What the file names as code, in places.
    std::vector<std::pair<Place, Place>> known_;  // begin, end
    std::vector<Place> trusted_, checked_, resolvers_;
    std::vector<uint64_t> checkStarts_, checkTargets_;  // a check's, kept to spare allocations
};

bool Mapper::loadRanges(std::string& problem) {
    ranges_.resize(binary_.code.size());
    for (size_t i = 0; i < binary_.code.size(); ++i) {
        Range& range = ranges_[i];
        range.code = &binary_.code[i];
        range.data = bytes_.view(range.code->offset, range.code->size);
        if (range.data == nullptr) {
            range.copy.resize(static_cast<size_t>(range.code->size));
            if (!bytes_.read(range.code->offset, range.copy.data(), range.copy.size())) {
                problem = "cannot read its code at byte " + std::to_string(range.code->offset);
                return false;
            }
            range.data = range.copy.data();
        }
        range.covered.reset(new std::atomic<uint64_t>[range.code->size / 64 + 1]());
        range.refused.assign(static_cast<size_t>(range.code->size / 64 + 1), 0);
        byAddress_.push_back(static_cast<uint32_t>(i));
    }
    std::sort(byAddress_.begin(), byAddress_.end(), [this](uint32_t a, uint32_t b) {
        return binary_.code[a].address < binary_.code[b].address;
    });
    return true;
}

bool Mapper::placeOf(uint64_t address, uint32_t section, Place& place) const {
    const bool relocatable = binary_.elf && binary_.elf->relocatable;
    if (relocatable) {
        for (size_t i = 0; i < binary_.code.size(); ++i) {
            const CodeRange& code = binary_.code[i];
            if (code.section == section && address - code.address < code.size) {
                place = {static_cast<uint32_t>(i), address - code.address};
                return true;
            }
        }
        return false;
    }
    auto after = std::upper_bound(byAddress_.begin(), byAddress_.end(), address,
                                  [this](uint64_t value, uint32_t i) { return value < binary_.code[i].address; });
    if (after == byAddress_.begin()) {
        return false;
    }
    const uint32_t i = *(after - 1);
    const CodeRange& code = binary_.code[i];
    if (address - code.address >= code.size) {
        return false;
    }
    place = {i, address - code.address};
    return true;
}

bool Mapper::placeInSameRange(uint32_t range, uint64_t address, Place& place) const {
    if (binary_.elf && binary_.elf->relocatable) {
        return placeOf(address, binary_.code[range].section, place);
    }
    return placeOf(address, 0, place);
}

bool Mapper::decode(const Range& range, uint64_t offset, ZydisDecodedInstruction& instruction) const {
    const uint64_t left = range.code->size - offset;
    return ZYAN_SUCCESS(ZydisDecoderDecodeInstruction(
        &decoder_, nullptr, range.data + offset,
        static_cast<ZyanUSize>(left < ZYDIS_MAX_INSTRUCTION_LENGTH ? left : ZYDIS_MAX_INSTRUCTION_LENGTH),
        &instruction));
}

bool Mapper::branchTarget(const ZydisDecodedInstruction& instruction, uint64_t address,
                          uint64_t& target) const {
    if (!(instruction.attributes & ZYDIS_ATTRIB_IS_RELATIVE) || !instruction.raw.imm[0].is_relative) {
        return false;
    }
    target = address + instruction.length + static_cast<uint64_t>(instruction.raw.imm[0].value.s);
    if (!longMode_) {
        target &= 0xffffffffu;
    }
    return true;
}

bool Mapper::takenAddress(const ZydisDecodedInstruction& instruction, uint64_t address,
                          uint64_t& target) const {
    if (instruction.mnemonic == ZYDIS_MNEMONIC_LEA && longMode_ &&
        (instruction.attributes & ZYDIS_ATTRIB_HAS_MODRM) && instruction.raw.modrm.mod == 0 &&
        instruction.raw.modrm.rm == 5) {
        target = address + instruction.length + static_cast<uint64_t>(instruction.raw.disp.value);
        return true;
    }
    // mov reg, imm and push imm: where code is not position-independent.
    if ((instruction.mnemonic == ZYDIS_MNEMONIC_MOV || instruction.mnemonic == ZYDIS_MNEMONIC_PUSH) &&
        instruction.raw.imm[0].size >= 32 && !instruction.raw.imm[0].is_relative) {
        target = instruction.raw.imm[0].value.u;
        return target != 0;
    }
    return false;
}

bool Mapper::endsFlow(const ZydisDecodedInstruction& instruction) {
    switch (instruction.meta.category) {
        case ZYDIS_CATEGORY_RET:
        case ZYDIS_CATEGORY_UNCOND_BR:
            return true;
        default:
            break;
    }
    switch (instruction.mnemonic) {
        case ZYDIS_MNEMONIC_UD0: case ZYDIS_MNEMONIC_UD1: case ZYDIS_MNEMONIC_UD2:
        case ZYDIS_MNEMONIC_HLT: case ZYDIS_MNEMONIC_INT3:
            return true;
        default:
            return false;
    }
}

bool Mapper::isPadding(const ZydisDecodedInstruction& instruction) {
    return instruction.mnemonic == ZYDIS_MNEMONIC_NOP || instruction.mnemonic == ZYDIS_MNEMONIC_INT3;
}

// A displacement of 16 MiB or more from a register: position-independent
// code reaches its data RIP-relative, so in 64-bit code this is the mark
// of bytes of data read as a memory operand.
bool farDisplacement(const ZydisDecodedInstruction& instruction) {
    constexpr int64_t far = int64_t{1} << 24;
    const bool ripRelative = instruction.raw.modrm.mod == 0 && instruction.raw.modrm.rm == 5;
    return instruction.raw.disp.size == 32 && !ripRelative &&
           (instruction.raw.disp.value >= far || instruction.raw.disp.value <= -far);
}

// What compiled and hand-written user code does not hold but bytes of data
// often decode as: instructions that fault outside the kernel, port I/O,
// far transfers, 3DNow! in 64-bit code, and segment overrides that long
// mode ignores or flat 32-bit code never needs.
bool Mapper::unlikelyInCode(const ZydisDecodedInstruction& instruction) const {
    constexpr uint64_t ignoredSegments = ZYDIS_ATTRIB_HAS_SEGMENT_CS | ZYDIS_ATTRIB_HAS_SEGMENT_DS |
                                         ZYDIS_ATTRIB_HAS_SEGMENT_ES | ZYDIS_ATTRIB_HAS_SEGMENT_SS;
    return (instruction.attributes & ZYDIS_ATTRIB_IS_PRIVILEGED) ||
           instruction.meta.category == ZYDIS_CATEGORY_IO ||
           instruction.meta.category == ZYDIS_CATEGORY_IOSTRINGOP ||
           instruction.meta.branch_type == ZYDIS_BRANCH_TYPE_FAR ||
           (longMode_ && (instruction.meta.isa_ext == ZYDIS_ISA_EXT_AMD3DNOW ||
                          instruction.meta.isa_set == ZYDIS_ISA_SET_X87 ||
                          instruction.meta.isa_set == ZYDIS_ISA_SET_SSE3X87 ||
                          instruction.mnemonic == ZYDIS_MNEMONIC_LAHF ||
                          instruction.mnemonic == ZYDIS_MNEMONIC_SAHF ||
                          farDisplacement(instruction))) ||
           ((instruction.attributes & ignoredSegments) && instruction.mnemonic != ZYDIS_MNEMONIC_NOP);
}

// From the offset: every byte decodes, up to the end of the flow (a return,
// a jump, a trap) or into code already found, with none of what user code
// does not hold, and every direct branch lands in executable code, on an
// instruction boundary where it lands within the run.
bool Mapper::holdsTogether(uint32_t rangeIndex, uint64_t offset, uint64_t* readUpTo) {
    Range& range = ranges_[rangeIndex];
    std::vector<uint64_t>& starts = checkStarts_;
    std::vector<uint64_t>& inside = checkTargets_;
    starts.clear();
    inside.clear();
    uint64_t at = offset;
    // Refused where it fails: an instruction that every start decoded on
    // the way reaches too refuses them all, so that no stretch is read twice.
    const auto refuse = [&](bool everyStart) {
        if (readUpTo != nullptr) {
            *readUpTo = at;
        }
        range.refuse(offset);
        for (const uint64_t start : starts) {
            if (everyStart) {
                range.refuse(start);
            }
        }
        return false;
    };
    if (range.isRefused(offset)) {
        return refuse(false);
    }
    bool ended = false;
    while (at < range.code->size && at - offset < longestCheckedRun) {
        if (at != offset && range.isCovered(at)) {
            ended = true;
            break;
        }
        ZydisDecodedInstruction instruction;
        if (!decode(range, at, instruction) || unlikelyInCode(instruction)) {
            return refuse(true);
        }
        starts.push_back(at);
        uint64_t target = 0;
        Place place;
        if (branchTarget(instruction, range.code->address + at, target)) {
            if (!placeInSameRange(rangeIndex, target, place)) {
                return refuse(true);
            }
            if (place.range == rangeIndex && place.offset >= offset) {
                inside.push_back(place.offset);
            }
        }
        at += instruction.length;
        if (endsFlow(instruction)) {
            ended = true;
            break;
        }
    }
    if (!ended && at - offset < longestCheckedRun) {
        return refuse(true);  // ran off the end of the section
    }
    for (const uint64_t target : inside) {
        if (target < at && !std::binary_search(starts.begin(), starts.end(), target)) {
            return refuse(false);  // a later start may leave that branch out
        }
    }
    return true;
}

uint32_t Mapper::newUnit(uint32_t range, uint64_t offset, bool guessed) {
    const uint32_t unit = static_cast<uint32_t>(map_.units.size());
    map_.units.push_back({range, binary_.code[range].address + offset, guessed, false});
    visitor_.unitsAre(map_.units.size());
    return unit;
}

uint64_t Mapper::decodeStretch(unsigned lane, uint32_t unit, uint32_t rangeIndex, uint64_t begin,
                               uint64_t end, bool following, Findings& found) {
    Range& range = ranges_[rangeIndex];
    const bool guessed = map_.units[unit].guessed;
    const uint64_t base = range.code->address;
    // Known code's branches further into its own stretch: followed only
    // where the stretch stops short of them.
    std::vector<Reference> ahead;
    uint64_t at = begin;
    while (at < end) {
        if (following && at != begin && range.isCovered(at)) {
            if (tellApart_) {
                found.branches.push_back({unit, {rangeIndex, at}});
            }
            break;
        }
        ZydisDecodedInstruction instruction;
        if (!decode(range, at, instruction)) {
            // Known code ends there unless only its last bytes are left
            // (padding that a function's size takes in).
            if (following || end - at > functionAlignment) {
                break;
            }
            ++at;
            continue;
        }
        range.cover(at, std::min(at + instruction.length, range.code->size));
        visitor_.visit(lane, unit, guessed, instruction, range.code->offset + at);
        uint64_t target = 0;
        Place place;
        const bool branches = branchTarget(instruction, base + at, target) &&
                              placeInSameRange(rangeIndex, target, place);
        if (branches && !following && place.range == rangeIndex && place.offset >= begin &&
            place.offset < end) {
            if (place.offset > at) {
                ahead.push_back({unit, place});
            }
        } else if (branches) {
            // Into known code, a branch leads nowhere new: it matters only
            // to tell dispatched and unreached code apart.
            if (tellApart_ || !insideKnown(place)) {
                found.branches.push_back({unit, place});
            }
        } else if (takenAddress(instruction, base + at, target) &&
                   placeInSameRange(rangeIndex, target, place)) {
            found.taken.push_back({unit, place});
        }
        at += instruction.length;
        if (following && endsFlow(instruction)) {
            break;
        }
    }
    if (!following && at < end) {
        for (const Reference& reference : ahead) {
            if (reference.to.offset >= at) {
                found.branches.push_back(reference);
            }
        }
    }
    return std::min(at, end);
}

// Decodes the known functions, merged where they overlap, a slice of them
// per task; each task's findings are kept apart and joined in order.
void Mapper::decodeKnown(unsigned threads) {
    std::sort(known_.begin(), known_.end(), [](const auto& a, const auto& b) {
        return a.first.range != b.first.range ? a.first.range < b.first.range
                                              : a.first.offset < b.first.offset;
    });
    std::vector<Piece> merged;
    for (const auto& [begin, end] : known_) {
        if (!merged.empty() && merged.back().range == begin.range && begin.offset < merged.back().end) {
            merged.back().end = std::max(merged.back().end, end.offset);
            continue;
        }
        merged.push_back({begin.range, begin.offset, end.offset, 0});
    }
    for (Piece& piece : merged) {
        piece.unit = static_cast<uint32_t>(map_.units.size());
        map_.units.push_back({piece.range, binary_.code[piece.range].address + piece.begin, false, false});
    }
    known_ = {};
    knownPieces_ = std::move(merged);
    const std::vector<Piece>& pieces = knownPieces_;
    std::vector<std::pair<size_t, size_t>> slices;  // [first, last) pieces
    for (size_t first = 0; first < pieces.size();) {
        size_t last = first;
        uint64_t size = 0;
        while (last < pieces.size() && (last == first || size < sliceBytes)) {
            size += pieces[last].end - pieces[last].begin;
            ++last;
        }
        slices.emplace_back(first, last);
        first = last;
    }
    visitor_.lanesAre(lanesFor(slices.size(), threads), tellApart_);
    visitor_.unitsAre(map_.units.size());
    std::vector<Findings> found(slices.size());
    // Where a piece stopped short, at bytes that decode as no instruction.
    std::vector<uint64_t> stopped(pieces.size());
    runEachIndex(slices.size(), threads, [&](size_t slice, unsigned lane) {
        for (size_t i = slices[slice].first; i < slices[slice].second; ++i) {
            stopped[i] = decodeStretch(lane, pieces[i].unit, pieces[i].range, pieces[i].begin, pieces[i].end,
                                       false, found[slice]);
        }
    });
    // What follows such bytes is left to the code that branches there and
    // to the rule for gaps.
    for (size_t i = 0; i < pieces.size(); ++i) {
        knownPieces_[i].end = stopped[i];
    }
    if (tellApart_) {
        pieces_ = knownPieces_;
    }
    std::vector<Reference> branches;
    for (Findings& slice : found) {
        branches.insert(branches.end(), slice.branches.begin(), slice.branches.end());
        for (const Reference& taken : slice.taken) {
            checked_.push_back(taken.to);
            if (tellApart_) {
                takenBy_.push_back(taken);
            }
        }
    }
    if (tellApart_) {
        edges_.insert(edges_.end(), branches.begin(), branches.end());
    }
    follow(std::move(branches), false);
}

// Follows references into code not yet decoded, each as a unit of its own;
// checked ones only where they hold together, and so what they lead to.
void Mapper::follow(std::vector<Reference> work, bool checked) {
    while (!work.empty()) {
        const Reference next = work.back();
        work.pop_back();
        Range& range = ranges_[next.to.range];
        if (range.isCovered(next.to.offset) || (checked && !holdsTogether(next.to.range, next.to.offset))) {
            continue;
        }
        const uint32_t unit = newUnit(next.to.range, next.to.offset, checked);
        Findings found;
        const uint64_t end = decodeStretch(0, unit, next.to.range, next.to.offset, range.code->size, true, found);
        if (tellApart_) {
            pieces_.push_back({next.to.range, next.to.offset, end, unit});
            edges_.insert(edges_.end(), found.branches.begin(), found.branches.end());
            takenBy_.insert(takenBy_.end(), found.taken.begin(), found.taken.end());
        }
        // Depth first, in the order found: the same order on every run.
        for (auto it = found.branches.rbegin(); it != found.branches.rend(); ++it) {
            work.push_back(*it);
        }
        for (const Reference& reference : found.taken) {
            checked_.push_back(reference.to);
        }
    }
}

// Checked places, and those the code they lead to names, until none is left.
void Mapper::followChecked() {
    while (!checked_.empty()) {
        std::vector<Reference> work;
        for (auto it = checked_.rbegin(); it != checked_.rend(); ++it) {
            work.push_back({noUnit, *it});
        }
        checked_.clear();
        follow(std::move(work), true);
    }
}

// What is left of each range: padding is skipped, and a stretch is code
// where it holds together from its first byte or a function boundary.
void Mapper::readGaps() {
    for (uint32_t index = 0; index < ranges_.size(); ++index) {
        Range& range = ranges_[index];
        const uint64_t size = range.code->size;
        uint64_t at = 0;
        while (at < size) {
            if (range.isCovered(at)) {
                ++at;
                continue;
            }
            // Padding: zeros, int3, NOPs of any length.
            ZydisDecodedInstruction instruction;
            if (range.data[at] == 0x00) {
                ++map_.paddingBytes;
                ++at;
                continue;
            }
            if (decode(range, at, instruction) && isPadding(instruction) &&
                !range.isCovered(std::min(at + instruction.length, size) - 1)) {
                map_.paddingBytes += instruction.length;
                at += instruction.length;
                continue;
            }
            uint64_t readUpTo = at;
            if (holdsTogether(index, at, &readUpTo)) {
                follow({{noUnit, {index, at}}}, true);
                continue;
            }
            // The next boundary past what the check read: a boundary before
            // it would most often run into the same bytes (and checking
            // each would take time in proportion to the square of a gap).
            const uint64_t boundary = (std::max(at, readUpTo) / functionAlignment + 1) * functionAlignment;
            at = std::min(boundary, size);
        }
    }
}

bool Mapper::insideKnown(const Place& place) const {
    auto after = std::upper_bound(knownPieces_.begin(), knownPieces_.end(), place, [](const Place& p, const Piece& piece) {
        return p.range != piece.range ? p.range < piece.range : p.offset < piece.begin;
    });
    return after != knownPieces_.begin() && (after - 1)->range == place.range && place.offset < (after - 1)->end;
}

uint32_t Mapper::unitAtAddress(uint64_t address) const {
    Place place;
    return placeOf(address, 0, place) ? unitAt(place) : noUnit;
}

uint32_t Mapper::unitAt(const Place& place) const {
    auto after = std::upper_bound(pieces_.begin(), pieces_.end(), place, [](const Place& p, const Piece& piece) {
        return p.range != piece.range ? p.range < piece.range : p.offset < piece.begin;
    });
    if (after == pieces_.begin()) {
        return noUnit;
    }
    const Piece& piece = *(after - 1);
    return piece.range == place.range && place.offset < piece.end ? piece.unit : noUnit;
}

// A unit is dispatched when resolvers take its address (or it is reached
// from such a unit by direct calls and jumps) and nothing else reaches it:
// no other code by a direct call or jump, no entry point, export or
// relocation. Other code taking its address does not count: a unit that
// takes the addresses of many variants lists them (glibc's
// __libc_ifunc_impl_list, for its tests), and the other code it names is
// variants too, such as those no resolver of this build returns.
void Mapper::markDispatched() {
    std::sort(pieces_.begin(), pieces_.end(), [](const Piece& a, const Piece& b) {
        return a.range != b.range ? a.range < b.range : a.begin < b.begin;
    });
    for (std::vector<Reference>* references : {&edges_, &takenBy_}) {
        for (Reference& reference : *references) {
            reference.toUnit = unitAt(reference.to);
        }
    }
    const size_t count = map_.units.size();
    std::vector<uint8_t> isResolver(count, 0), candidate(count, 0), required(count, 0);
    for (const Place& place : resolvers_) {
        const uint32_t unit = unitAt(place);
        if (unit != noUnit) {
            isResolver[unit] = 1;
        }
    }
    std::vector<uint32_t> takenCandidates(count, 0);
    const auto markTaken = [&](bool byLists) {
        for (const Reference& reference : takenBy_) {
            const uint32_t to = reference.toUnit;
            if (reference.fromUnit == noUnit || to == noUnit || isResolver[to]) {
                continue;
            }
            if (isResolver[reference.fromUnit] || (byLists && takenCandidates[reference.fromUnit] >= listOfVariants)) {
                candidate[to] = 1;
            }
        }
    };
    markTaken(false);
    markSelected(isResolver, candidate);
    for (const Reference& reference : takenBy_) {
        const uint32_t to = reference.toUnit;
        if (reference.fromUnit != noUnit && to != noUnit && candidate[to]) {
            ++takenCandidates[reference.fromUnit];
        }
    }
    markTaken(true);
    std::vector<std::vector<uint32_t>> callees(count);
    for (const Reference& edge : edges_) {
        const uint32_t to = edge.toUnit;
        if (edge.fromUnit != noUnit && to != noUnit && to != edge.fromUnit) {
            callees[edge.fromUnit].push_back(to);
        }
    }
    const auto spread = [&](std::vector<uint8_t>& marks) {
        std::vector<uint32_t> work;
        for (uint32_t unit = 0; unit < count; ++unit) {
            if (marks[unit]) {
                work.push_back(unit);
            }
        }
        while (!work.empty()) {
            const uint32_t unit = work.back();
            work.pop_back();
            for (const uint32_t callee : callees[unit]) {
                if (!marks[callee]) {
                    marks[callee] = 1;
                    work.push_back(callee);
                }
            }
        }
    };
    spread(candidate);
    // A unit nothing names (no branch, address, root or relocation) that
    // jumps into variants is a variant too: variants share their tails
    // (glibc's memmove and memset families), and some are left in a build
    // whose resolvers never return them.
    std::vector<uint8_t> named(count, 0);
    for (const Reference& edge : edges_) {
        const uint32_t to = edge.toUnit;
        if (to != noUnit && to != edge.fromUnit) {
            named[to] = 1;
        }
    }
    for (const Reference& reference : takenBy_) {
        const uint32_t to = reference.toUnit;
        if (to != noUnit) {
            named[to] = 1;
        }
    }
    for (const std::vector<Place>* places : {&required_, &trusted_}) {
        for (const Place& place : *places) {
            const uint32_t unit = unitAt(place);
            if (unit != noUnit) {
                named[unit] = 1;
            }
        }
    }
    for (bool grew = true; grew;) {
        grew = false;
        for (uint32_t unit = 0; unit < count; ++unit) {
            if (candidate[unit] || named[unit]) {
                continue;
            }
            for (const uint32_t callee : callees[unit]) {
                if (candidate[callee]) {
                    candidate[unit] = 1;
                    grew = true;
                    break;
                }
            }
        }
    }
    spread(candidate);
    for (uint32_t unit = 0; unit < count; ++unit) {
        required[unit] = !candidate[unit] || isResolver[unit];
    }
    for (const Place& place : required_) {
        const uint32_t unit = unitAt(place);
        if (unit != noUnit) {
            required[unit] = 1;
        }
    }
    spread(required);
    for (uint32_t unit = 0; unit < count; ++unit) {
        map_.units[unit].dispatched = !required[unit];
    }
    if (boundExports_ != nullptr) {
        markUnreached();
    }
}

// A selector stores one of several functions whose addresses it takes
// (selector_stores.h), as elf_machine_runtime_setup stores a trampoline
// into the GOT: those it stores are variants where no other code takes
// their addresses (resolvers aside), no root is among them, and they do not
// all need the same features.
void Mapper::markSelected(const std::vector<uint8_t>& isResolver, std::vector<uint8_t>& candidate) {
    if (!longMode_ || (binary_.elf && binary_.elf->relocatable)) {
        return;  // no RIP-relative addresses, or none laid out yet
    }
    const size_t count = map_.units.size();
    // Each unit's takers, resolvers aside; a root counts as one more.
    std::vector<std::pair<uint32_t, uint32_t>> takers;  // unit taken, taker
    for (const Reference& reference : takenBy_) {
        if (reference.fromUnit != noUnit && reference.toUnit != noUnit && !isResolver[reference.fromUnit]) {
            takers.push_back({reference.toUnit, reference.fromUnit});
        }
    }
    for (const std::vector<Place>* places : {&required_, &trusted_, &resolvers_}) {
        for (const Place& place : *places) {
            const uint32_t unit = unitAt(place);
            if (unit != noUnit) {
                takers.push_back({unit, noUnit});
            }
        }
    }
    std::sort(takers.begin(), takers.end());
    takers.erase(std::unique(takers.begin(), takers.end()), takers.end());
    std::vector<uint32_t> onlyTaker(count, noUnit);  // noUnit: none, or more than one
    for (size_t i = 0; i < takers.size(); ++i) {
        const bool alone = (i == 0 || takers[i - 1].first != takers[i].first) &&
                           (i + 1 == takers.size() || takers[i + 1].first != takers[i].first);
        if (alone && !isResolver[takers[i].first]) {
            onlyTaker[takers[i].first] = takers[i].second;
        }
    }
    // The addresses each unit alone takes, of unit starts.
    std::vector<std::vector<uint64_t>> takes(count);
    for (const Reference& reference : takenBy_) {
        const uint64_t address = binary_.code[reference.to.range].address + reference.to.offset;
        if (reference.toUnit != noUnit && onlyTaker[reference.toUnit] == reference.fromUnit &&
            map_.units[reference.toUnit].address == address) {
            takes[reference.fromUnit].push_back(address);
        }
    }
    std::vector<uint32_t> scanned;  // units that alone take two or more
    for (uint32_t unit = 0; unit < count; ++unit) {
        std::vector<uint64_t>& taken = takes[unit];
        std::sort(taken.begin(), taken.end());
        taken.erase(std::unique(taken.begin(), taken.end()), taken.end());
        if (taken.size() >= 2) {
            scanned.push_back(unit);
        }
    }
    if (scanned.empty()) {
        return;
    }
    std::vector<std::vector<Stretch>> stretches(count);
    for (const Piece& piece : pieces_) {
        if (takes[piece.unit].size() >= 2) {
            stretches[piece.unit].push_back({piece.begin, piece.end});
        }
    }
    std::vector<std::vector<std::vector<uint64_t>>> stores(scanned.size());
    runEachIndex(scanned.size(), threads_, [&](size_t i, unsigned) {
        const std::vector<uint64_t>& taken = takes[scanned[i]];
        const Range& range = ranges_[map_.units[scanned[i]].range];
        const auto isTaken = [&](uint64_t address) { return std::binary_search(taken.begin(), taken.end(), address); };
        stores[i] = storedAlternatives(decoder_, range.data, range.code->size, range.code->address,
                                       stretches[scanned[i]], isTaken);
    });
    for (const std::vector<std::vector<uint64_t>>& unitStores : stores) {
        // A choice among functions that need the same features is no
        // choice of processor (a choice by the data, or of one variant's
        // forms): only other choices make variants.
        for (const std::vector<uint64_t>& stored : unitStores) {
            const uint32_t first = unitAtAddress(stored.front());
            const bool choosesFeatures = std::any_of(stored.begin() + 1, stored.end(), [&](uint64_t address) {
                return !visitor_.sameFeatures(first, unitAtAddress(address));
            });
            for (const uint64_t address : stored) {
                if (choosesFeatures) {
                    candidate[unitAtAddress(address)] = 1;
                }
            }
        }
    }
}

// What the program can reach: from its roots (the entry point, stubs,
// initializers, the exports bound to, relocations, resolvers, and code
// that nothing names, neither code nor an export, which only what is not
// seen can reach) along direct branches and the addresses reached code
// takes. The rest is unreached.
void Mapper::markUnreached() {
    const size_t count = map_.units.size();
    std::vector<std::pair<uint32_t, uint32_t>> links;
    std::vector<uint8_t> named(count, 0);
    for (const std::vector<Reference>* references : {&edges_, &takenBy_}) {
        for (const Reference& reference : *references) {
            const uint32_t to = reference.toUnit;
            if (reference.fromUnit != noUnit && to != noUnit && to != reference.fromUnit) {
                links.push_back({reference.fromUnit, to});
                named[to] = 1;
            }
        }
    }
    for (const Place& place : unboundExports_) {
        const uint32_t unit = unitAt(place);
        if (unit != noUnit) {
            named[unit] = 1;
        }
    }
    std::vector<uint32_t> roots;
    for (uint32_t unit = 0; unit < count; ++unit) {
        if (!named[unit]) {
            roots.push_back(unit);
        }
    }
    for (const std::vector<Place>* places : {&required_, &resolvers_}) {
        for (const Place& place : *places) {
            const uint32_t unit = unitAt(place);
            if (unit != noUnit) {
                roots.push_back(unit);
            }
        }
    }
    const std::vector<uint8_t> reached = reachedUnits(count, roots, links);
    for (uint32_t unit = 0; unit < count; ++unit) {
        map_.units[unit].unreached = !reached[unit];
    }
}

void Mapper::addKnown(uint64_t address, uint64_t size, uint32_t section) {
    Place begin;
    if (size > 0 && placeOf(address, section, begin)) {
        const uint64_t room = binary_.code[begin.range].size - begin.offset;
        known_.push_back({begin, {begin.range, begin.offset + std::min(size, room)}});
    }
}

void Mapper::addPlace(std::vector<Place>& into, uint64_t address, uint32_t section) {
    Place place;
    if (placeOf(address, section, place)) {
        into.push_back(place);
    }
}

void Mapper::addRoot(uint64_t address, uint32_t section, bool trusted) {
    if (trusted) {
        addPlace(trusted_, address, section);
    }
    if (tellApart_) {
        addPlace(required_, address, section);
    }
}

// A size ends at its section's end. It is untrusted where it runs over
// another function's start (a .size written after a table, a size set by
// hand): the function is then a start like a symbol without a size, and
// what lies after its code is read by the rule for gaps.
void Mapper::addSizedSymbol(const CodeSymbol& symbol, uint32_t section,
                            const std::vector<std::pair<uint32_t, uint64_t>>& starts) {
    const ElfFile& elf = *binary_.elf;
    const ElfSection* holder = elf.section(symbol.section);
    const uint64_t sectionStart = holder == nullptr || elf.relocatable ? 0 : holder->address;
    if (holder == nullptr || symbol.address - sectionStart >= holder->size) {
        addPlace(trusted_, symbol.address, section);
        return;
    }
    const uint64_t size = std::min(symbol.size, holder->size - (symbol.address - sectionStart));
    auto next = std::upper_bound(starts.begin(), starts.end(), std::make_pair(section, symbol.address));
    if (next != starts.end() && next->first == section && next->second - symbol.address < size) {
        addPlace(trusted_, symbol.address, section);
        return;
    }
    addKnown(symbol.address, size, section);
}

// What an ELF file says about its code: unwind tables, sections, the entry
// point, initializers, symbols and relocations.
bool Mapper::readElf(std::string& problem) {
    const ElfFile& elf = *binary_.elf;
    const std::vector<CodeSymbol> symbols = readCodeSymbols(bytes_, elf);
    const std::vector<RelocatedAddress> relocations = readRelocatedAddresses(bytes_, elf, binary_.machine);
    for (const CodeSymbol& symbol : symbols) {
        if (symbol.indirect) {
            addPlace(resolvers_, symbol.address, elf.relocatable ? symbol.section : 0);
        }
    }
    for (const RelocatedAddress& relocated : relocations) {
        if (relocated.resolver) {
            addPlace(resolvers_, relocated.address, 0);
        }
    }
    map_.resolvers = !resolvers_.empty();
    tellApart_ = tellApart_ || map_.resolvers;
    if (elf.entry != 0 && !elf.relocatable) {
        addRoot(elf.entry, 0, true);
    }
    // Where functions start, by section (0 in a linked file), in order.
    std::vector<std::pair<uint32_t, uint64_t>> starts;
    for (const ElfSection& section : elf.sections) {
        if (section.name == ".eh_frame" && !elf.relocatable) {
            std::vector<AddressRange> fdes;
            if (!readFdeRanges(bytes_, section, elf.wide, fdes, problem)) {
                return false;
            }
            for (const AddressRange& fde : fdes) {
                addKnown(fde.start, fde.size, 0);
                starts.emplace_back(0, fde.start);
            }
        }
        const bool stubs = section.name.rfind(".plt", 0) == 0 || section.name == ".init" ||
                           section.name == ".fini";
        if ((section.flags & sectionExecutable) && stubs) {
            addKnown(section.address, section.size, section.index);
            addRoot(section.address, section.index, false);
        }
        // Initializer and finalizer arrays: the pointers the file holds;
        // a position-independent file's come from its relocations.
        const bool initializers = section.type == initArray || section.type == finiArray ||
                                  section.type == preinitArray;
        if (initializers && !elf.relocatable) {
            const size_t word = elf.wide ? 8 : 4;
            forEachEntry(bytes_, section.offset, section.size / word, word, word, [&](const uint8_t* entry) {
                addRoot(elf.wide ? le64(entry) : le32(entry), 0, true);
                return true;
            });
        }
    }
    for (const CodeSymbol& symbol : symbols) {
        if (symbol.function) {
            starts.emplace_back(elf.relocatable ? symbol.section : 0, symbol.address);
        }
    }
    std::sort(starts.begin(), starts.end());
    for (const CodeSymbol& symbol : symbols) {
        const uint32_t section = elf.relocatable ? symbol.section : 0;
        if (symbol.indirect) {
            addPlace(trusted_, symbol.address, section);
        } else if (!symbol.function) {
            addPlace(checked_, symbol.address, section);
        } else if (symbol.size > 0) {
            addSizedSymbol(symbol, section, starts);
        } else {
            addPlace(trusted_, symbol.address, section);
        }
        const bool bound = boundExports_ == nullptr ||
                           std::binary_search(boundExports_->begin(), boundExports_->end(), symbol.address);
        if (symbol.exported && !symbol.indirect) {
            if (bound) {
                addRoot(symbol.address, section, false);
            } else {
                addPlace(unboundExports_, symbol.address, section);
            }
        }
    }
    for (const RelocatedAddress& relocated : relocations) {
        if (relocated.resolver) {
            addPlace(trusted_, relocated.address, 0);
        } else {
            addPlace(checked_, relocated.address, 0);
            addRoot(relocated.address, 0, false);
        }
    }
    return true;
}

// What a PE image says about its code beside its entry point.
void Mapper::readPe() {
    const PeCodeStarts starts = readPeCodeStarts(bytes_, *binary_.pe, binary_.machine);
    for (const AddressRange& function : starts.functions) {
        addKnown(function.start, function.size, 0);
    }
    for (const std::vector<uint64_t>* roots : {&starts.exports, &starts.tlsCallbacks}) {
        for (const uint64_t address : *roots) {
            addRoot(address, 0, true);
        }
    }
}

bool Mapper::run(unsigned threads, std::string& problem) {
    threads_ = threads;
    if (!loadRanges(problem) || (binary_.elf && !readElf(problem))) {
        return false;
    }
    if (binary_.peEntry) {
        addRoot(*binary_.peEntry, 0, true);
    }
    if (binary_.pe) {
        readPe();
    }

    decodeKnown(threads);
    std::vector<Reference> starts;
    for (const Place& place : trusted_) {
        starts.push_back({noUnit, place});
    }
    std::reverse(starts.begin(), starts.end());
    follow(std::move(starts), false);
    followChecked();
    readGaps();
    followChecked();
    uint64_t total = 0;
    for (const Range& range : ranges_) {
        total += range.code->size;
        for (uint64_t word = 0; word <= range.code->size / 64; ++word) {
            map_.codeBytes += static_cast<uint64_t>(__builtin_popcountll(range.covered[word].load()));
        }
    }
    map_.dataBytes = total - std::min(total, map_.codeBytes + map_.paddingBytes);
    if (tellApart_) {
        markDispatched();
    }
    return true;
}

}  // namespace

bool mapCode(const Bytes& bytes, const Binary& binary, const std::vector<uint64_t>* boundExports,
             unsigned threads, CodeVisitor& visitor, CodeMap& map, std::string& problem) {
    map = CodeMap{};
    Mapper mapper(bytes, binary, boundExports, visitor, map);
    return mapper.run(threads, problem);
}

}  // namespace tarvix::needs
