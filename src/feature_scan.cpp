// Names for the feature bits of leaves 1 and 0x80000001, and the family 5
// vendor extras.
#include <string.h>

#include "probe_stages.h"

namespace tarvix {

namespace {

struct FlagName {
    int32_t bit;
    const char* name;
};

// Each table is in ascending bit order and ends with a row of bit -1.
constexpr FlagName stdEdxFlags[] = {
    {0, "fpu"},      {1, "vme"},    {2, "de"},    {3, "pse"},   {4, "tsc"},    {5, "msr"},
    {6, "pae"},      {7, "mce"},    {8, "cx8"},   {9, "apic"},  {11, "sep"},   {12, "mtrr"},
    {13, "pge"},     {14, "mca"},   {15, "cmov"}, {16, "pat"},  {17, "pse36"}, {18, "pn"},
    {19, "clflush"}, {21, "dts"},   {22, "acpi"}, {23, "mmx"},  {24, "fxsr"},  {25, "sse"},
    {26, "sse2"},    {27, "ss"},    {28, "ht"},   {29, "tm"},   {30, "ia64"},  {31, "pbe"},
    {-1, nullptr},
};

constexpr FlagName stdEcxFlags[] = {
    {0, "pni"},     {1, "pclmulqdq"}, {2, "dtes64"},  {3, "monitor"}, {4, "ds_cpl"},
    {5, "vmx"},     {6, "smx"},       {7, "est"},     {8, "tm2"},     {9, "ssse3"},
    {10, "cid"},    {12, "fma"},      {13, "cx16"},   {14, "xtpr"},   {15, "pdcm"},
    {18, "dca"},    {19, "sse4_1"},   {20, "sse4_2"}, {21, "x2apic"}, {22, "movbe"},
    {23, "popcnt"}, {25, "aes"},      {26, "xsave"},  {27, "osxsave"}, {28, "avx"},
    {-1, nullptr},
};

constexpr FlagName extEdxFlags[] = {
    {11, "syscall"}, {19, "mp"},     {20, "nx"}, {22, "mmxext"},   {25, "fxsr_opt"},
    {26, "pdpe1gb"}, {27, "rdtscp"}, {29, "lm"}, {30, "3dnowext"}, {31, "3dnow"},
    {-1, nullptr},
};

constexpr FlagName extEcxFlags[] = {
    {0, "lahf_lm"},  {1, "cmp_legacy"},  {2, "svm"},   {3, "extapic"},
    {4, "cr8_legacy"}, {5, "abm"},       {6, "sse4a"}, {7, "misalignsse"},
    {8, "3dnowprefetch"}, {9, "osvw"},   {10, "ibs"},  {11, "sse5"},
    {12, "skinit"},  {13, "wdt"},
    {-1, nullptr},
};

void scanFlagTable(const FlagName* table, uint32_t word) {
    for (const FlagName* row = table; row->bit >= 0; ++row) {
        if ((word & (1u << row->bit)) != 0) {
            addCap(row->bit, row->name);
        }
    }
}

bool vendorIs(const char* vendorPart) {
    return strstr(ProcInfo.vendor, vendorPart) != nullptr;
}

// Memory-type registers of family 5 processors, each vendor's own kind.
void addVendorExtras() {
    if (ProcInfo.family != 5) {
        return;
    }
    const uint32_t model = ProcInfo.model;
    if (vendorIs("AMD") && (model > 8 || (model == 8 && ProcInfo.stepping > 7))) {
        addCap(0, "k6_mtrr");
    }
    if (vendorIs("Cyrix") && model <= 3) {
        addCap(0, "cyrix_arr");
    }
    if (vendorIs("Centaur")) {
        addCap(0, "centaur_mcr");
    }
}

}  // namespace

void scanFeatures(uint32_t leaf1Edx, uint32_t leaf1Ecx) {
    beginAppending();
    scanFlagTable(stdEdxFlags, leaf1Edx);
    scanFlagTable(stdEcxFlags, leaf1Ecx);
    addVendorExtras();
    scanFlagTable(extEdxFlags, ProcInfo.extFeaturesEdx);
    scanFlagTable(extEcxFlags, ProcInfo.extFeaturesEcx);
}

}  // namespace tarvix
