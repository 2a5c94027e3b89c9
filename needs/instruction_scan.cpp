#include "instruction_scan.h"

#include <Zydis/Zydis.h>

#include <array>

#include "isa_sets.h"

namespace tarvix::needs {

namespace {

constexpr size_t windowBytes = 1u << 20;

struct Decoding {
    ZydisDecoder decoder;
    ZydisFormatter formatter;
    bool longMode;
};

std::string intelText(const Decoding& decoding, const ZydisDecoderContext& context,
                      const ZydisDecodedInstruction& instruction, uint64_t address) {
    ZydisDecodedOperand operands[ZYDIS_MAX_OPERAND_COUNT];
    char text[256];
    if (!ZYAN_SUCCESS(ZydisDecoderDecodeOperands(&decoding.decoder, &context, &instruction,
                                                 operands, instruction.operand_count)) ||
        !ZYAN_SUCCESS(ZydisFormatterFormatInstruction(&decoding.formatter, &instruction, operands,
                                                      instruction.operand_count_visible, text,
                                                      sizeof text, address, ZYAN_NULL))) {
        return {};
    }
    return text;
}

}  // namespace

bool scanCode(const Bytes& bytes, const Binary& binary, std::vector<FeatureUse>& uses,
              std::string& problem) {
    Decoding decoding;
    decoding.longMode = binary.machine == Machine::x86_64;
    ZydisDecoderInit(&decoding.decoder,
                     decoding.longMode ? ZYDIS_MACHINE_MODE_LONG_64 : ZYDIS_MACHINE_MODE_LEGACY_32,
                     decoding.longMode ? ZYDIS_STACK_WIDTH_64 : ZYDIS_STACK_WIDTH_32);
    // As objdump -M intel writes it: operand sizes shown, lower-case hex,
    // addresses unpadded.
    ZydisFormatterInit(&decoding.formatter, ZYDIS_FORMATTER_STYLE_INTEL);
    ZydisFormatterSetProperty(&decoding.formatter, ZYDIS_FORMATTER_PROP_FORCE_SIZE, ZYAN_TRUE);
    ZydisFormatterSetProperty(&decoding.formatter, ZYDIS_FORMATTER_PROP_HEX_UPPERCASE, ZYAN_FALSE);
    ZydisFormatterSetProperty(&decoding.formatter, ZYDIS_FORMATTER_PROP_ADDR_PADDING_ABSOLUTE,
                              ZYDIS_PADDING_DISABLED);

    std::array<FeatureUse, featureCount> found{};
    std::vector<uint8_t> window(windowBytes);
    for (const CodeRange& range : binary.code) {
        uint64_t done = 0;
        while (done < range.size) {
            const size_t length = static_cast<size_t>(
                range.size - done < windowBytes ? range.size - done : windowBytes);
            if (!bytes.read(range.offset + done, window.data(), length)) {
                problem = "cannot read its code at byte " + std::to_string(range.offset + done);
                return false;
            }
            const bool last = done + length == range.size;
            size_t at = 0;
            // Short of the end, a window's last bytes wait for the next one,
            // where an instruction that starts there ends.
            while (at < length && (last || length - at >= ZYDIS_MAX_INSTRUCTION_LENGTH)) {
                ZydisDecoderContext context;
                ZydisDecodedInstruction instruction;
                if (!ZYAN_SUCCESS(ZydisDecoderDecodeInstruction(&decoding.decoder, &context,
                                                                window.data() + at, length - at,
                                                                &instruction))) {
                    ++at;
                    continue;
                }
                const FeatureList needed = featuresOf(instruction.meta.isa_set,
                                                      instruction.mnemonic, decoding.longMode);
                for (uint8_t i = 0; i < needed.count; ++i) {
                    FeatureUse& use = found[features::indexOf(needed.ids[i])];
                    if (use.instructions++ == 0) {
                        use.first = {range.address + done + at, range.section};
                        use.text = intelText(decoding, context, instruction, use.first.address);
                    }
                }
                at += instruction.length;
            }
            done += at;
        }
    }
    uses.clear();
    for (size_t id = 0; id < featureCount; ++id) {
        if (found[id].instructions > 0) {
            found[id].feature = static_cast<FeatureId>(id);
            uses.push_back(found[id]);
        }
    }
    return true;
}

}  // namespace tarvix::needs
