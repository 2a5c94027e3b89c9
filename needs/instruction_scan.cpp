#include "instruction_scan.h"

#include <Zydis/Zydis.h>

#include <algorithm>
#include <array>

#include "code_map.h"
#include "isa_sets.h"

namespace tarvix::needs {

namespace {

// Instructions that never make a processor without their feature fault.
// Encodings that older processors decode as something else: SDM vol. 2's
// TZCNT ("executed as BSF" without BMI1; LZCNT's BSR gives another result,
// so it stays needed), ENDBR32/64 and RDSSP (NOPs without CET, SDM vol. 1,
// 17.2 and 18.3). And instructions that software runs only after CPUID
// reports their feature, as the SDM requires and as no compiler emits of
// its own: XGETBV once OSXSAVE is there (vol. 1, 13.2: it is how AVX is
// detected), and RTM's (vol. 1, 16.3.1: "An application must check if the
// processor supports RTM before it uses the RTM instructions"; microcode
// and kernels have turned RTM off on most processors that had it, where
// code that did not check would fail). docs/tarvix-info.md gives what this
// was measured on.
struct OlderEncoding {
    ZydisMnemonic mnemonic;
    const char* instruction;
    const char* feature;
    const char* because;
};
constexpr OlderEncoding olderEncodings[] = {
    {ZYDIS_MNEMONIC_TZCNT, "tzcnt", "bmi1", "runs as bsf without it"},
    {ZYDIS_MNEMONIC_ENDBR64, "endbr64", "ibt", "runs as a nop without it"},
    {ZYDIS_MNEMONIC_ENDBR32, "endbr32", "ibt", "runs as a nop without it"},
    {ZYDIS_MNEMONIC_RDSSPQ, "rdsspq", "shstk", "runs as a nop without it"},
    {ZYDIS_MNEMONIC_RDSSPD, "rdsspd", "shstk", "runs as a nop without it"},
    {ZYDIS_MNEMONIC_XGETBV, "xgetbv", "xsave", "runs only after cpuid reports osxsave"},
    {ZYDIS_MNEMONIC_XBEGIN, "xbegin", "rtm", "runs only after cpuid reports rtm"},
    {ZYDIS_MNEMONIC_XEND, "xend", "rtm", "runs only after cpuid reports rtm"},
    {ZYDIS_MNEMONIC_XABORT, "xabort", "rtm", "runs only after cpuid reports rtm"},
    {ZYDIS_MNEMONIC_XTEST, "xtest", "rtm", "runs only after cpuid reports rtm"},
};
constexpr size_t olderCount = sizeof olderEncodings / sizeof olderEncodings[0];

// A count of a feature (or, from featureCount on, an older encoding) and
// its first instruction.
struct Count {
    uint64_t count = 0;
    uint64_t firstOffset = UINT64_MAX;
    uint32_t firstUnit = 0;

    void add(uint64_t fileOffset, uint32_t unit) {
        ++count;
        if (fileOffset < firstOffset || (fileOffset == firstOffset && unit < firstUnit)) {
            firstOffset = fileOffset;
            firstUnit = unit;
        }
    }
};
constexpr size_t countedKinds = featureCount + olderCount;

// A tally: sparse where it is one unit's, of the few features one function
// uses, and dense where it is a lane's, of every feature a file uses.
struct Tally {
    std::vector<std::pair<uint16_t, Count>> sparse;
    std::vector<Count> dense;

    Count& of(uint16_t what) {
        if (!dense.empty()) {
            return dense[what];
        }
        for (auto& [kind, count] : sparse) {
            if (kind == what) {
                return count;
            }
        }
        sparse.emplace_back(what, Count{});
        return sparse.back().second;
    }
    template <typename Visit>
    void forEach(Visit visit) const {
        for (const auto& [kind, count] : sparse) {
            visit(kind, count);
        }
        for (size_t kind = 0; kind < dense.size(); ++kind) {
            if (dense[kind].count > 0) {
                visit(kind, dense[kind]);
            }
        }
    }
};

// Counts per unit where units tell apart (a file with resolvers, or a
// program's roots given); else per
// lane and whether the code is guessed, so that memory does not grow with
// the number of functions.
class Counter : public CodeVisitor {
public:
    explicit Counter(bool longMode) : longMode_(longMode) {}

    void lanesAre(unsigned lanes, bool unitsTellApart) override {
        perUnit_ = unitsTellApart;
        if (!perUnit_) {
            tallies_.resize(size_t{lanes} * 2);
            for (Tally& tally : tallies_) {
                tally.dense.resize(countedKinds);
            }
        }
    }
    void unitsAre(size_t count) override {
        if (perUnit_) {
            tallies_.resize(count);
        }
    }

    void visit(unsigned lane, size_t unit, bool guessed, const ZydisDecodedInstruction& instruction,
               uint64_t fileOffset) override {
        Tally& tally = tallies_[perUnit_ ? unit : size_t{lane} * 2 + guessed];
        const uint32_t unitNumber = static_cast<uint32_t>(unit);
        for (size_t i = 0; i < olderCount; ++i) {
            if (olderEncodings[i].mnemonic == instruction.mnemonic) {
                tally.of(static_cast<uint16_t>(featureCount + i)).add(fileOffset, unitNumber);
                return;
            }
        }
        const FeatureList needed = featuresOf(instruction.meta.isa_set, instruction.mnemonic, longMode_);
        for (uint8_t i = 0; i < needed.count; ++i) {
            tally.of(static_cast<uint16_t>(features::indexOf(needed.ids[i]))).add(fileOffset, unitNumber);
        }
    }

    bool sameFeatures(size_t a, size_t b) const override {
        const auto features = [this](size_t unit) {
            std::vector<size_t> found;
            tallies_[unit].forEach([&](size_t kind, const Count&) {
                if (kind < featureCount) {
                    found.push_back(kind);
                }
            });
            std::sort(found.begin(), found.end());
            return found;
        };
        return perUnit_ && features(a) == features(b);
    }

    // Calls visit(kind, count, dispatched, unreached, guessed) for each count.
    template <typename Visit>
    void forEachCount(const CodeMap& map, Visit visit) const {
        for (size_t i = 0; i < tallies_.size(); ++i) {
            const bool dispatched = perUnit_ && map.units[i].dispatched;
            const bool unreached = perUnit_ && map.units[i].unreached;
            const bool guessed = perUnit_ ? map.units[i].guessed : i % 2 == 1;
            tallies_[i].forEach(
                [&](size_t kind, const Count& count) { visit(kind, count, dispatched, unreached, guessed); });
        }
    }

private:
    bool longMode_;
    bool perUnit_ = false;
    std::vector<Tally> tallies_;
};

struct Formatting {
    ZydisDecoder decoder;
    ZydisFormatter formatter;
};

std::string intelText(const Formatting& formatting, const Bytes& bytes, uint64_t fileOffset,
                      uint64_t address) {
    uint8_t raw[ZYDIS_MAX_INSTRUCTION_LENGTH] = {};
    const uint64_t left = bytes.size() - fileOffset;
    const size_t length = left < sizeof raw ? static_cast<size_t>(left) : sizeof raw;
    ZydisDecodedInstruction instruction;
    ZydisDecodedOperand operands[ZYDIS_MAX_OPERAND_COUNT];
    char text[256];
    if (!bytes.read(fileOffset, raw, length) ||
        !ZYAN_SUCCESS(ZydisDecoderDecodeFull(&formatting.decoder, raw, length, &instruction, operands)) ||
        !ZYAN_SUCCESS(ZydisFormatterFormatInstruction(&formatting.formatter, &instruction, operands,
                                                      instruction.operand_count_visible, text,
                                                      sizeof text, address, ZYAN_NULL))) {
        return {};
    }
    return text;
}

// Where a unit's instruction at the file offset lies.
Location locationOf(const Binary& binary, const CodeUnit& unit, uint64_t fileOffset) {
    const CodeRange& range = binary.code[unit.range];
    return {range.address + (fileOffset - range.offset), range.section};
}

}  // namespace

bool scanCode(const Bytes& bytes, const Binary& binary, const std::vector<uint64_t>* boundExports,
              unsigned threads, CodeScan& scan, std::string& problem) {
    const bool longMode = binary.machine == Machine::x86_64;
    Counter counter(longMode);
    CodeMap map;
    if (!mapCode(bytes, binary, boundExports, threads, counter, map, problem)) {
        return false;
    }
    Formatting formatting;
    ZydisDecoderInit(&formatting.decoder, longMode ? ZYDIS_MACHINE_MODE_LONG_64 : ZYDIS_MACHINE_MODE_LEGACY_32,
                     longMode ? ZYDIS_STACK_WIDTH_64 : ZYDIS_STACK_WIDTH_32);
    // As objdump -M intel writes it: operand sizes shown, lower-case hex,
    // addresses unpadded.
    ZydisFormatterInit(&formatting.formatter, ZYDIS_FORMATTER_STYLE_INTEL);
    ZydisFormatterSetProperty(&formatting.formatter, ZYDIS_FORMATTER_PROP_FORCE_SIZE, ZYAN_TRUE);
    ZydisFormatterSetProperty(&formatting.formatter, ZYDIS_FORMATTER_PROP_HEX_UPPERCASE, ZYAN_FALSE);
    ZydisFormatterSetProperty(&formatting.formatter, ZYDIS_FORMATTER_PROP_ADDR_PADDING_ABSOLUTE,
                              ZYDIS_PADDING_DISABLED);

    // Per feature (then per older encoding): counts and the first offsets,
    // required, reached and any, with their units.
    struct Total {
        uint64_t instructions = 0, required = 0, dispatched = 0, unreached = 0, guessed = 0;
        Count firstRequired, firstReached, firstAny;
    };
    std::array<Total, countedKinds> totals{};
    counter.forEachCount(map, [&](size_t kind, const Count& count, bool dispatched, bool unreached, bool guessed) {
        Total& total = totals[kind];
        // What the program cannot reach stands beside its instructions, not in them.
        total.instructions += unreached ? 0 : count.count;
        (unreached ? total.unreached : dispatched ? total.dispatched : total.required) += count.count;
        total.guessed += guessed && !unreached ? count.count : 0;
        const auto earlier = [&](const Count& first) {
            return count.firstOffset < first.firstOffset ||
                   (count.firstOffset == first.firstOffset && count.firstUnit < first.firstUnit);
        };
        if (!dispatched && !unreached && earlier(total.firstRequired)) {
            total.firstRequired = count;
        }
        if (!unreached && earlier(total.firstReached)) {
            total.firstReached = count;
        }
        if (earlier(total.firstAny)) {
            total.firstAny = count;
        }
    });
    const auto firstOf = [&](const Total& total, Location& location, std::string& text) {
        const Count& first = total.firstRequired.count > 0  ? total.firstRequired
                             : total.firstReached.count > 0 ? total.firstReached
                                                            : total.firstAny;
        location = locationOf(binary, map.units[first.firstUnit], first.firstOffset);
        text = intelText(formatting, bytes, first.firstOffset, location.address);
    };
    scan = CodeScan{};
    scan.codeBytes = map.codeBytes;
    scan.dataBytes = map.dataBytes;
    scan.resolvers = map.resolvers;
    for (size_t id = 0; id < featureCount; ++id) {
        const Total& total = totals[id];
        if (total.instructions == 0 && total.unreached == 0) {
            continue;
        }
        FeatureUse use;
        use.feature = static_cast<FeatureId>(id);
        use.instructions = total.instructions;
        use.required = total.required;
        use.dispatched = total.dispatched;
        use.unreached = total.unreached;
        use.guessed = total.guessed;
        firstOf(total, use.first, use.text);
        scan.uses.push_back(std::move(use));
    }
    for (size_t i = 0; i < olderCount; ++i) {
        const Total& total = totals[featureCount + i];
        if (total.instructions == 0) {
            continue;
        }
        OlderEncodingUse use;
        use.instruction = olderEncodings[i].instruction;
        use.feature = olderEncodings[i].feature;
        use.because = olderEncodings[i].because;
        use.instructions = total.instructions;
        firstOf(total, use.first, use.text);
        scan.olderEncodings.push_back(std::move(use));
    }
    return true;
}

}  // namespace tarvix::needs
