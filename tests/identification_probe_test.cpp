// Signature decoding, extended leaf limits, brand string and fallback names.
#include "support/probe_fixture.h"
#include "support/processor_expectations.h"

namespace tarvix::testing {
namespace {

using IdentificationProbeTest = ProbeTest;

struct SignatureCase {
    uint32_t signature;
    int32_t family;
    uint32_t model;
    uint32_t stepping;
};

TEST_F(IdentificationProbeTest, DecodesFamilyModelAndStepping) {
    const SignatureCase cases[] = {
        {0x00000543, 5, 4, 3},      // below family 6 the extended model is not folded in
        {0x000A0543, 5, 4, 3},
        {0x000106A5, 6, 26, 5},     // family 6, extended model 1, model field 10
        {0x00000F13, 15, 1, 3},     // family field 15, extended family 0
        {0x00010F13, 15, 17, 3},    // ... with extended model 1
        {0x00120F32, 16, 35, 2},    // extended family 1, extended model 2: family 16, model 35
        {0x00A20F10, 25, 33, 0},    // Zen 3 "Vermeer"
        {0x0FFF0FFF, 270, 255, 15}, // every field at its maximum
        {0x00000700, 7, 0, 0},      // family field 7: the extended model counts (0 here)
        {0x000F0700, 7, 240, 0},
    };
    for (const SignatureCase& c : cases) {
        resetLibrary();
        seam::installProcessor(processor({vendorLeaf("AuthenticAMD"), {1, {c.signature, 0, 0, 0}}}));
        getCPUInfo();
        EXPECT_EQ(ProcInfo.family, c.family) << std::hex << c.signature;
        EXPECT_EQ(ProcInfo.model, c.model) << std::hex << c.signature;
        EXPECT_EQ(ProcInfo.stepping, c.stepping) << std::hex << c.signature;
    }
}

TEST_F(IdentificationProbeTest, ExtendedLeafLimitDecidesWhatIsRead) {
    struct LimitCase {
        uint32_t maxExtLeaf;
        bool featuresRead;
        bool brandRead;
    };
    const LimitCase cases[] = {
        {0x00000000, false, false}, {0x7FFFFFFF, false, false}, {0x80000000, false, false},
        {0x80000001, true, false},  {0x80000003, true, false},  {0x80000004, true, true},
        {0xFFFFFFFF, true, true},
    };
    for (const LimitCase& c : cases) {
        resetLibrary();
        replay::RecordedProcessor recorded = processor({vendorLeaf("AuthenticAMD"),
                                                        {0x80000000, {c.maxExtLeaf, 0, 0, 0}},
                                                        {0x80000001, {0, 0, 0x40, 0x800}}});
        addBrandLeaves(recorded, "AMD Athlon");
        seam::installProcessor(recorded);
        getCPUInfo();
        EXPECT_EQ(ProcInfo.maxExtLeaf, c.maxExtLeaf);
        EXPECT_EQ(ProcInfo.extFeaturesEcx, c.featuresRead ? 0x40u : 0u) << std::hex << c.maxExtLeaf;
        EXPECT_EQ(ProcInfo.extFeaturesEdx, c.featuresRead ? 0x800u : 0u) << std::hex << c.maxExtLeaf;
        EXPECT_STREQ(ProcInfo.brandString, c.brandRead ? "AMD Athlon" : "") << std::hex << c.maxExtLeaf;
        EXPECT_STREQ(ProcInfo.modelName, c.brandRead ? "AMD Athlon" : nullptr);
    }
}

void installWithBrand(const std::string& brand) {
    replay::RecordedProcessor recorded =
        processor({vendorLeaf("GenuineIntel"), {1, {0x00000683, 2, 0, 0}},
                   {0x80000000, {0x80000004, 0, 0, 0}}});
    addBrandLeaves(recorded, brand);
    seam::installProcessor(recorded);
}

TEST_F(IdentificationProbeTest, DisplayNameSkipsLeadingSpacesInsideTheBrandString) {
    installWithBrand("    Intel(R) Pentium(R) 4 CPU  ");
    getCPUInfo();
    EXPECT_EQ(ProcInfo.modelName, ProcInfo.brandString + 4);
    EXPECT_STREQ(ProcInfo.modelName, "Intel(R) Pentium(R) 4 CPU  ");
}

TEST_F(IdentificationProbeTest, BrandStringOfOnlySpacesGivesAnEmptyName) {
    installWithBrand(std::string(48, ' '));
    getCPUInfo();
    EXPECT_EQ(ProcInfo.modelName, ProcInfo.brandString + 48);
    EXPECT_STREQ(ProcInfo.modelName, "");
}

TEST_F(IdentificationProbeTest, BrandStringOfFullLengthIsTerminated) {
    const std::string brand(48, 'x');
    installWithBrand(brand);
    getCPUInfo();
    EXPECT_EQ(ProcInfo.brandString[48], '\0');
    EXPECT_EQ(std::string(ProcInfo.modelName), brand);
}

TEST_F(IdentificationProbeTest, IntelFallbackNameByBrandIndex) {
    const char* const expected[16] = {
        nullptr,
        "Intel(R) Celeron(R) processor",
        "Intel(R) Pentium(R) III processor",
        "Intel(R) Pentium(R) III Xeon(tm) processor",
        "Intel(R) Pentium(R) III processor",
        nullptr,
        "Mobile Intel(R) Pentium(R) III processor-M",
        "Mobile Intel(R) Celeron(R) processor",
        // Brand indexes 8 to 15 have no fallback name.
    };
    for (uint32_t brandIndex = 0; brandIndex < 16; ++brandIndex) {
        resetLibrary();
        // Bits above the low four do not take part.
        seam::installProcessor(
            processor({vendorLeaf("GenuineIntel"), {1, {0x00000683, 0xABCD00F0 | brandIndex, 0, 0}}}));
        getCPUInfo();
        EXPECT_STREQ(ProcInfo.modelName, expected[brandIndex]) << brandIndex;
    }
}

TEST_F(IdentificationProbeTest, OtherVendorsGetNoFallbackName) {
    for (const char* vendor : {"AuthenticAMD", "CyrixInstead", "GenuineIotel"}) {
        resetLibrary();
        char text[13] = {};
        memcpy(text, vendor, 12);
        seam::installProcessor(processor({vendorLeaf(text), {1, {0x000006B1, 2, 0, 0}}}));
        getCPUInfo();
        EXPECT_EQ(ProcInfo.modelName, nullptr) << vendor;
    }
}

TEST_F(IdentificationProbeTest, WithoutTheInstructionNothingIsAskedAndTheProbeStops) {
    // A Cyrix 6x86 as it comes up, its CPUID disabled: the recorded leaves
    // must not be asked for, since executing the instruction would fault.
    replay::RecordedProcessor cyrix = loadProcessor(processorFile("cyrix_6x86"));
    cyrix.hasIdentificationInstruction = false;
    // What an earlier probe left keeps its value, as with a highest leaf of 0.
    ProcInfo.family = 5;
    strcpy(ProcInfo.brandString, "earlier");
    seam::installProcessor(cyrix);

    getCPUInfo();

    EXPECT_EQ(seam::observed().identificationChecks, 1u);
    EXPECT_EQ(seam::observed().queriedLeaves, std::vector<uint32_t>{});
    EXPECT_STREQ(ProcInfo.vendor, "");
    EXPECT_EQ(ProcInfo.maxLeaf, 0);
    EXPECT_EQ(ProcInfo.maxExtLeaf, 0u);
    EXPECT_EQ(ProcInfo.family, 5);
    EXPECT_STREQ(ProcInfo.brandString, "earlier");
    EXPECT_EQ(ProcInfo.modelName, nullptr);
    EXPECT_EQ(numCaps, 0);
    EXPECT_EQ(seam::observed().sleeps.size(), 0u);
}

}  // namespace
}  // namespace tarvix::testing
