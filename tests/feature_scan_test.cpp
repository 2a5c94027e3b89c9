// Feature words to named entries, and the family 5 vendor extras.
#include "support/probe_fixture.h"

namespace tarvix::testing {
namespace {

using FeatureScanTest = ProbeTest;

// Plays a processor with just these four leaves and runs the probe on it; the tests then read its
// result through numCaps, getCap and capNames. Register values go in as EAX, EBX, ECX, EDX, so
// edx1 lands last although it comes before ecx1 in the parameters. The array reference takes
// exactly 12 characters and their NUL.
void probeWith(const char (&vendor)[13], uint32_t signature, uint32_t edx1, uint32_t ecx1,
               uint32_t extEdx = 0, uint32_t extEcx = 0) {
    seam::installProcessor(processor({vendorLeaf(vendor), {1, {signature, 0, ecx1, edx1}},
                                        {0x80000000, {0x80000001, 0, 0, 0}},
                                        {0x80000001, {0, 0, extEcx, extEdx}}}));
    getCPUInfo();
}

TEST_F(FeatureScanTest, EachSetBitWithANameBecomesAnEntryInBitOrder) {
    // 1u << 0 | 1u << 25 is 0x02000001: two set bits, so two entries, the lower bit first.
    probeWith("GenuineIntel", 0x00000F13, 1u << 0 | 1u << 25, 0);
    ASSERT_EQ(numCaps, 2);
    EXPECT_EQ(getCap(0).bit, 0);
    EXPECT_STREQ(getCap(0).name, "fpu");
    EXPECT_EQ(getCap(1).bit, 25);
    EXPECT_STREQ(getCap(1).name, "sse");
}

TEST_F(FeatureScanTest, BitsWithoutANameGiveNothingAndBit31Counts) {
    // Of these three EDX bits just 31 has a name, and none of the seven ECX bits has one. The
    // shifts are unsigned because bit 31 does not fit a signed int.
    probeWith("GenuineIntel", 0x00000F13, 1u << 10 | 1u << 20 | 1u << 31,
              1u << 11 | 1u << 16 | 1u << 17 | 1u << 24 | 1u << 29 | 1u << 30 | 1u << 31);
    ASSERT_EQ(capNames(), std::vector<std::string>{"pbe"});
    EXPECT_EQ(getCap(0).bit, 31);
}

TEST_F(FeatureScanTest, EveryNamedBitOfEveryWordInListOrder) {
    // All ones in the four words sets named and unnamed bits alike, so the list shows both which
    // bits are skipped and the order of the words. The signature is family 15, which adds no
    // family 5 extra.
    probeWith("AuthenticAMD", 0x00000F48, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF);
    const std::vector<std::string> expected = {
        // leaf 1 EDX
        "fpu", "vme", "de", "pse", "tsc", "msr", "pae", "mce", "cx8", "apic", "sep", "mtrr", "pge",
        "mca", "cmov", "pat", "pse36", "pn", "clflush", "dts", "acpi", "mmx", "fxsr", "sse",
        "sse2", "ss", "ht", "tm", "ia64", "pbe",
        // leaf 1 ECX
        "pni", "pclmulqdq", "dtes64", "monitor", "ds_cpl", "vmx", "smx", "est", "tm2", "ssse3",
        "cid", "fma", "cx16", "xtpr", "pdcm", "dca", "sse4_1", "sse4_2", "x2apic", "movbe",
        "popcnt", "aes", "xsave", "osxsave", "avx",
        // leaf 0x80000001 EDX
        "syscall", "mp", "nx", "mmxext", "fxsr_opt", "pdpe1gb", "rdtscp", "lm", "3dnowext", "3dnow",
        // leaf 0x80000001 ECX (bits 14 and up have no names)
        "lahf_lm", "cmp_legacy", "svm", "extapic", "cr8_legacy", "abm", "sse4a", "misalignsse",
        "3dnowprefetch", "osvw", "ibs", "sse5", "skinit", "wdt",
    };
    EXPECT_EQ(capNames(), expected);
}

TEST_F(FeatureScanTest, NoFeatureBitsGiveAnEmptyList) {
    // Leaf 1 is answered here, but with both words zero: the list pointer must then be null, not
    // an empty allocation.
    probeWith("GenuineIntel", 0x00000F13, 0, 0);
    EXPECT_EQ(numCaps, 0);
    EXPECT_EQ(ProcCaps, nullptr);
}

TEST_F(FeatureScanTest, VendorExtrasOfFamily5) {
    struct ExtraCase {
        const char* vendor;
        uint32_t signature;
        const char* extra;  // null: none
    };
    // A signature reads as family, model, stepping, one hex digit apiece. For AMD the extra starts
    // within model 8: 0x587 (stepping 7) has none, 0x588 has it. A family 6 row for each of the
    // three vendors with extras shows that the family counts, too.
    const ExtraCase cases[] = {
        {"AuthenticAMD", 0x570, nullptr},       {"AuthenticAMD", 0x587, nullptr},
        {"AuthenticAMD", 0x588, "k6_mtrr"},     {"AuthenticAMD", 0x58F, "k6_mtrr"},
        {"AuthenticAMD", 0x590, "k6_mtrr"},     {"AuthenticAMD", 0x5D0, "k6_mtrr"},
        {"AuthenticAMD", 0x690, nullptr},       {"CyrixInstead", 0x530, "cyrix_arr"},
        {"CyrixInstead", 0x500, "cyrix_arr"},   {"CyrixInstead", 0x540, nullptr},
        {"CyrixInstead", 0x630, nullptr},       {"CentaurHauls", 0x540, "centaur_mcr"},
        {"CentaurHauls", 0x590, "centaur_mcr"}, {"CentaurHauls", 0x690, nullptr},
        {"GenuineIntel", 0x590, nullptr},
    };
    for (const ExtraCase& c : cases) {
        // The cases run in one test and share the library's global list, so each starts from a
        // reset.
        resetLibrary();
        // probeWith wants an array of 13, which a const char* cannot bind to; 12 bytes are copied
        // and the thirteenth stays the NUL.
        char vendor[13] = {};
        memcpy(vendor, c.vendor, 12);
        // Extended words too, to see the extra between the two halves.
        probeWith(vendor, c.signature, 1u << 0, 0, 1u << 31);
        const std::vector<std::string> expected =
            c.extra ? std::vector<std::string>{"fpu", c.extra, "3dnow"}
                    : std::vector<std::string>{"fpu", "3dnow"};
        EXPECT_EQ(capNames(), expected) << c.vendor << " " << std::hex << c.signature;
        // The extra sits second in the list yet reports bit 0, the same number as fpu before it:
        // bit numbers do not identify an entry by themselves.
        if (c.extra) {
            EXPECT_EQ(getCap(1).bit, 0);
        }
    }
}

}  // namespace
}  // namespace tarvix::testing
