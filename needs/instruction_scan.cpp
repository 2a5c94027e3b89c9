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
// 17.2 and 18.3). And XGETBV, which software runs only once CPUID reports
// OSXSAVE, as SDM vol. 1, 13.2 requires: it is how AVX is detected.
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
};
constexpr size_t olderCount = sizeof olderEncodings / sizeof olderEncodings[0];

// A count per unit: a feature, or (from featureCount on) an older encoding.
struct UnitCount {
    uint16_t what;
    uint64_t count;
    uint64_t firstOffset;
};

class Counter : public CodeVisitor {
public:
    explicit Counter(bool longMode) : longMode_(longMode) {}

    void unitsAre(size_t count) override { units_.resize(count); }

    void visit(size_t unit, const ZydisDecodedInstruction& instruction, uint64_t fileOffset) override {
        for (size_t i = 0; i < olderCount; ++i) {
            if (olderEncodings[i].mnemonic == instruction.mnemonic) {
                add(units_[unit], static_cast<uint16_t>(featureCount + i), fileOffset);
                return;
            }
        }
        const FeatureList needed = featuresOf(instruction.meta.isa_set, instruction.mnemonic, longMode_);
        for (uint8_t i = 0; i < needed.count; ++i) {
            add(units_[unit], static_cast<uint16_t>(features::indexOf(needed.ids[i])), fileOffset);
        }
    }

    bool sameFeatures(size_t a, size_t b) const override {
        const auto features = [this](size_t unit) {
            std::vector<uint16_t> found;
            for (const UnitCount& count : units_[unit]) {
                if (count.what < featureCount) {
                    found.push_back(count.what);
                }
            }
            std::sort(found.begin(), found.end());
            return found;
        };
        return features(a) == features(b);
    }

    const std::vector<std::vector<UnitCount>>& units() const { return units_; }

private:
    static void add(std::vector<UnitCount>& counts, uint16_t what, uint64_t fileOffset) {
        for (UnitCount& count : counts) {
            if (count.what == what) {
                ++count.count;
                count.firstOffset = std::min(count.firstOffset, fileOffset);
                return;
            }
        }
        counts.push_back({what, 1, fileOffset});
    }

    bool longMode_;
    std::vector<std::vector<UnitCount>> units_;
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
    // required and any, with their units.
    struct Total {
        uint64_t instructions = 0, required = 0, dispatched = 0, unreached = 0, guessed = 0;
        uint64_t firstRequired = UINT64_MAX, firstReached = UINT64_MAX, firstAny = UINT64_MAX;
        size_t requiredUnit = 0, reachedUnit = 0, anyUnit = 0;
    };
    std::array<Total, featureCount + olderCount> totals{};
    const std::vector<std::vector<UnitCount>>& units = counter.units();
    for (size_t u = 0; u < units.size(); ++u) {
        const CodeUnit& unit = map.units[u];
        for (const UnitCount& count : units[u]) {
            Total& total = totals[count.what];
            total.instructions += count.count;
            (unit.unreached ? total.unreached : unit.dispatched ? total.dispatched : total.required) += count.count;
            total.guessed += unit.guessed ? count.count : 0;
            if (!unit.dispatched && !unit.unreached && count.firstOffset < total.firstRequired) {
                total.firstRequired = count.firstOffset;
                total.requiredUnit = u;
            }
            if (!unit.unreached && count.firstOffset < total.firstReached) {
                total.firstReached = count.firstOffset;
                total.reachedUnit = u;
            }
            if (count.firstOffset < total.firstAny) {
                total.firstAny = count.firstOffset;
                total.anyUnit = u;
            }
        }
    }
    const auto firstOf = [&](const Total& total, Location& location, std::string& text) {
        const bool required = total.firstRequired != UINT64_MAX;
        const bool reached = total.firstReached != UINT64_MAX;
        const uint64_t offset = required ? total.firstRequired : reached ? total.firstReached : total.firstAny;
        const size_t unit = required ? total.requiredUnit : reached ? total.reachedUnit : total.anyUnit;
        location = locationOf(binary, map.units[unit], offset);
        text = intelText(formatting, bytes, offset, location.address);
    };
    scan = CodeScan{};
    scan.codeBytes = map.codeBytes;
    scan.dataBytes = map.dataBytes;
    scan.resolvers = map.resolvers;
    for (size_t id = 0; id < featureCount; ++id) {
        const Total& total = totals[id];
        if (total.instructions == 0) {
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
