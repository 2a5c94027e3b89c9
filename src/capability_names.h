// The names the library gives capabilities, as one table of feature words in
// the order the scan lists them: the feature bits of leaves 1 and 0x80000001
// and the family 5 vendor extras. The probe scans with this table;
// tarvix-info checks the names it is asked about against it.
#pragma once

#include <stdint.h>
#include <string.h>

namespace tarvix {

struct FlagName {
    int32_t bit;
    const char* name;
};

// Each word's names are in ascending bit order and end with a row of bit -1.
inline constexpr FlagName stdEdxFlags[] = {
    {0, "fpu"},      {1, "vme"},    {2, "de"},    {3, "pse"},   {4, "tsc"},    {5, "msr"},
    {6, "pae"},      {7, "mce"},    {8, "cx8"},   {9, "apic"},  {11, "sep"},   {12, "mtrr"},
    {13, "pge"},     {14, "mca"},   {15, "cmov"}, {16, "pat"},  {17, "pse36"}, {18, "pn"},
    {19, "clflush"}, {21, "dts"},   {22, "acpi"}, {23, "mmx"},  {24, "fxsr"},  {25, "sse"},
    {26, "sse2"},    {27, "ss"},    {28, "ht"},   {29, "tm"},   {30, "ia64"},  {31, "pbe"},
    {-1, nullptr},
};

inline constexpr FlagName stdEcxFlags[] = {
    {0, "pni"},     {1, "pclmulqdq"}, {2, "dtes64"},  {3, "monitor"}, {4, "ds_cpl"},
    {5, "vmx"},     {6, "smx"},       {7, "est"},     {8, "tm2"},     {9, "ssse3"},
    {10, "cid"},    {12, "fma"},      {13, "cx16"},   {14, "xtpr"},   {15, "pdcm"},
    {18, "dca"},    {19, "sse4_1"},   {20, "sse4_2"}, {21, "x2apic"}, {22, "movbe"},
    {23, "popcnt"}, {25, "aes"},      {26, "xsave"},  {27, "osxsave"}, {28, "avx"},
    {-1, nullptr},
};

// The library's own word: one bit per vendor's memory-type registers, each
// listed with bit 0.
inline constexpr FlagName vendorExtraFlags[] = {
    {0, "k6_mtrr"}, {1, "cyrix_arr"}, {2, "centaur_mcr"},
    {-1, nullptr},
};

inline constexpr FlagName extEdxFlags[] = {
    {11, "syscall"}, {19, "mp"},     {20, "nx"}, {22, "mmxext"},   {25, "fxsr_opt"},
    {26, "pdpe1gb"}, {27, "rdtscp"}, {29, "lm"}, {30, "3dnowext"}, {31, "3dnow"},
    {-1, nullptr},
};

inline constexpr FlagName extEcxFlags[] = {
    {0, "lahf_lm"},  {1, "cmp_legacy"},  {2, "svm"},   {3, "extapic"},
    {4, "cr8_legacy"}, {5, "abm"},       {6, "sse4a"}, {7, "misalignsse"},
    {8, "3dnowprefetch"}, {9, "osvw"},   {10, "ibs"},  {11, "sse5"},
    {12, "skinit"},  {13, "wdt"},
    {-1, nullptr},
};

// The words a probe scans.
struct FeatureWords {
    uint32_t leaf1Edx;
    uint32_t leaf1Ecx;
    uint32_t vendorExtras;
    uint32_t extendedEdx;
    uint32_t extendedEcx;
};

struct FeatureWord {
    uint32_t FeatureWords::*word;
    const FlagName* names;
    // Where the word comes from; register null for the vendor extras, which
    // the library works out from vendor and signature. Those are listed with
    // bit 0, not their bit in the word.
    uint32_t leaf;
    const char* registerName;
};

inline constexpr FeatureWord featureWords[] = {
    {&FeatureWords::leaf1Edx, stdEdxFlags, 1, "EDX"},
    {&FeatureWords::leaf1Ecx, stdEcxFlags, 1, "ECX"},
    {&FeatureWords::vendorExtras, vendorExtraFlags, 0, nullptr},
    {&FeatureWords::extendedEdx, extEdxFlags, 0x80000001u, "EDX"},
    {&FeatureWords::extendedEcx, extEcxFlags, 0x80000001u, "ECX"},
};

constexpr int32_t countNames() {
    int32_t count = 0;
    for (const FeatureWord& word : featureWords) {
        for (const FlagName* row = word.names; row->bit >= 0; ++row) {
            ++count;
        }
    }
    return count;
}

// What one scan found, in list order.
struct FoundCapabilities {
    static constexpr int32_t capacity = countNames();
    FlagName entries[capacity];
    int32_t count;
};

// Whether the library can ever report a capability of this name.
inline bool isCapabilityName(const char* name) {
    for (const FeatureWord& word : featureWords) {
        for (const FlagName* row = word.names; row->bit >= 0; ++row) {
            if (strcmp(row->name, name) == 0) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace tarvix
