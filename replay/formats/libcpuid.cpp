// libcpuid's raw format (cpuid_tool --save): "basic_cpuid[1]=EAX EBX ECX
// EDX" and one array of the kind per range or sub-leaved leaf, the index in
// decimal.
#include "formats.h"

namespace tarvix::replay::formats {

using namespace line_parsing;

namespace {

// The arrays of cpu_raw_data_t as libcpuid writes them (libcpuid.h,
// cpuid_serialize_raw_data): a range's leaves by index from its first, or
// one leaf's sub-leaves by index.
struct RawArray {
    const char* name;
    uint32_t leaf;
    bool indexIsSubLeaf;
    uint32_t highestIndex;
};

// An index that would leave its range is no leaf of it.
constexpr RawArray rawArrays[] = {
    {"basic_cpuid[", 0x00000000, false, firstExtendedLeaf - 1},
    {"ext_cpuid[", firstExtendedLeaf, false, 0x7FFFFFFF},
    {"via_cpuid[", 0xC0000000, false, 0x3FFFFFFF},
    {"intel_fn4[", 0x00000004, true, 0xFFFFFFFF},
    {"intel_fn11[", 0x0000000B, true, 0xFFFFFFFF},
    {"intel_fn12h[", 0x00000012, true, 0xFFFFFFFF},
    {"intel_fn14h[", 0x00000014, true, 0xFFFFFFFF},
    {"amd_fn8000001dh[", 0x8000001D, true, 0xFFFFFFFF},
    {"amd_fn80000026h[", 0x80000026, true, 0xFFFFFFFF},
};

// The longest index a message repeats.
constexpr int longestQuotedIndex = 24;

}  // namespace

LineKind parseLibcpuidLine(const char* line, ParsedLine& parsed) {
    WordReader reader(line);
    const RawArray* array = nullptr;
    for (const RawArray& candidate : rawArrays) {
        if (reader.take(candidate.name)) {
            array = &candidate;
            break;
        }
    }
    if (array == nullptr) {
        return LineKind::notLeafLine;
    }
    const char* digits = reader.cursor();
    uint64_t index = 0;
    size_t length = 0;
    for (; isDecimalDigit(digits[length]); ++length) {
        // Stops growing once out of range, so that it cannot wrap.
        if (index <= array->highestIndex) {
            index = index * 10 + static_cast<uint64_t>(digits[length] - '0');
        }
    }
    if (length == 0) {
        return damaged(parsed, "expected a decimal index after \"[\"");
    }
    if (index > array->highestIndex) {
        return damaged(parsed, "the index %.*s is out of range (at most %lu)",
                       static_cast<int>(length < longestQuotedIndex ? length : longestQuotedIndex),
                       digits, static_cast<unsigned long>(array->highestIndex));
    }
    reader.skip(length);
    if (!reader.take("]=")) {
        return damaged(parsed, "expected \"]=\" after the index");
    }
    CpuidLeaf words{};
    if (!readRegisters(reader, words, parsed, [](WordReader& at, int index, uint32_t& value) {
            if (index > 0 && !at.blankFollows()) {
                return false;
            }
            at.skipBlanks();
            return at.word(value);
        })) {
        return LineKind::damaged;
    }
    const uint32_t number = static_cast<uint32_t>(index);
    return array->indexIsSubLeaf ? answerAtEnd(parsed, reader, array->leaf, words, number)
                                 : answerAtEnd(parsed, reader, array->leaf + number, words, 0);
}

}  // namespace tarvix::replay::formats
