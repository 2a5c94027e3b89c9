#include "frequencies.h"

#include <string.h>

#include "register_field.h"

namespace tarvix::detail {

namespace {

constexpr uint32_t tscLeaf = 0x15;
constexpr uint32_t frequencyLeaf = 0x16;

struct NominalCrystal {
    uint32_t model;  // family 6
    uint64_t hertz;
};

// The SDM's table "Nominal Core Crystal Clock Frequency" (vol. 3B, in
// "Determining the Processor Base Frequency"), for the models whose leaf
// 0x15 leaves ECX 0: Skylake and Kaby Lake's client models (which Coffee,
// Whiskey and Comet Lake share), Skylake's Xeon Scalable, Goldmont.
constexpr NominalCrystal nominalCrystals[] = {
    {0x4E, 24000000}, {0x5E, 24000000}, {0x8E, 24000000},
    {0x9E, 24000000}, {0x55, 25000000}, {0x5C, 19200000},
};

uint64_t nominalCrystalOf(Vendor vendor, const ProcessorSignature& signature) {
    if (vendor != Vendor::intel || signature.family != 6) {
        return 0;
    }
    for (const NominalCrystal& crystal : nominalCrystals) {
        if (crystal.model == signature.model) {
            return crystal.hertz;
        }
    }
    return 0;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The last "N.NNGHz" or "NNNNMHz" of the text (a blank before the unit
// allowed), in MHz rounded down; 0 when it names none.
uint32_t statedMHz(const char* text) {
    uint32_t stated = 0;
    const size_t length = strlen(text);
    for (size_t unit = 1; unit + 3 <= length; ++unit) {
        const bool giga = strncmp(text + unit, "GHz", 3) == 0;
        if (!giga && strncmp(text + unit, "MHz", 3) != 0) {
            continue;
        }
        size_t end = unit;
        if (text[end - 1] == ' ') {
            --end;
        }
        size_t start = end;
        while (start > 0 && (isDigit(text[start - 1]) || text[start - 1] == '.')) {
            --start;
        }
        // Whole megahertz, and thousandths of a gigahertz: no more digits count.
        uint32_t whole = 0;
        uint32_t thousandths = 0;
        uint32_t fractionDigits = 0;
        bool point = false;
        bool valid = start < end && isDigit(text[start]);
        for (size_t at = start; valid && at < end; ++at) {
            if (text[at] == '.') {
                valid = !point;
                point = true;
            } else if (!point) {
                valid = whole < 100000;
                whole = whole * 10 + static_cast<uint32_t>(text[at] - '0');
            } else if (fractionDigits < 3) {
                thousandths = thousandths * 10 + static_cast<uint32_t>(text[at] - '0');
                ++fractionDigits;
            }
        }
        if (!valid) {
            continue;
        }
        for (; fractionDigits < 3; ++fractionDigits) {
            thousandths *= 10;
        }
        stated = giga ? whole * 1000 + thousandths : whole;
    }
    return stated;
}

}  // namespace

Frequencies decodeFrequencies(const RecordedProcessor& processor, Vendor vendor,
                              const ProcessorSignature& signature) {
    Frequencies frequencies;
    if (const CpuidLeaf* stated = reportedLeaf(processor, frequencyLeaf)) {
        frequencies.baseMHz = fieldOf(stated->eax, 0, 16);
        frequencies.maxMHz = fieldOf(stated->ebx, 0, 16);
        frequencies.busMHz = fieldOf(stated->ecx, 0, 16);
    }
    if (const CpuidLeaf* tsc = reportedLeaf(processor, tscLeaf)) {
        frequencies.tscDenominator = tsc->eax;
        frequencies.tscNumerator = tsc->ebx;
        frequencies.crystalHz = tsc->ecx;
        if (frequencies.crystalHz == 0 && frequencies.tscNumerator != 0) {
            frequencies.crystalHz = nominalCrystalOf(vendor, signature);
            frequencies.nominalCrystal = frequencies.crystalHz != 0;
        }
        // EBX 0 says the ratio is not stated; EAX 0 would divide by zero.
        if (frequencies.tscNumerator != 0 && frequencies.tscDenominator != 0) {
            frequencies.tscHz = frequencies.crystalHz * frequencies.tscNumerator /
                                frequencies.tscDenominator;
        }
    }
    char brand[brandTextSize];
    brandText(processor, brand);
    frequencies.brandMHz = statedMHz(brand);
    return frequencies;
}

}  // namespace tarvix::detail
