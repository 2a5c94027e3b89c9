#include "support/probe_fixture.h"

#include <string.h>

namespace tarvix::testing {

replay::RecordedProcessor processor(std::initializer_list<LeafAnswer> leaves) {
    replay::RecordedProcessor recorded;
    for (const LeafAnswer& leaf : leaves) {
        recorded.set(leaf.leaf, leaf.answer);
    }
    return recorded;
}

namespace {
uint32_t textWord(const char* text) {
    uint32_t word = 0;
    for (int byte = 3; byte >= 0; --byte) {
        word = word << 8 | static_cast<unsigned char>(text[byte]);
    }
    return word;
}
}  // namespace

LeafAnswer vendorLeaf(const char (&vendor)[13], uint32_t maxLeaf) {
    return {0, {maxLeaf, textWord(vendor), textWord(vendor + 8), textWord(vendor + 4)}};
}

void addBrandLeaves(replay::RecordedProcessor& recorded, const std::string& brand) {
    char text[48] = {};
    memcpy(text, brand.data(), brand.size() < 48 ? brand.size() : 48);
    for (uint32_t part = 0; part < 3; ++part) {
        const char* chunk = text + 16 * part;
        recorded.set(0x80000002u + part, {textWord(chunk), textWord(chunk + 4),
                                          textWord(chunk + 8), textWord(chunk + 12)});
    }
}

void expectSameRecord(const ProcInfoRec& actual, const ProcInfoRec& expected) {
    EXPECT_STREQ(actual.vendor, expected.vendor);
    EXPECT_EQ(actual.maxLeaf, expected.maxLeaf);
    EXPECT_EQ(actual.maxExtLeaf, expected.maxExtLeaf);
    EXPECT_EQ(actual.extFeaturesEdx, expected.extFeaturesEdx);
    EXPECT_EQ(actual.extFeaturesEcx, expected.extFeaturesEcx);
    EXPECT_EQ(actual.modelName, expected.modelName);
    EXPECT_STREQ(actual.brandString, expected.brandString);
    EXPECT_EQ(actual.family, expected.family);
    EXPECT_EQ(actual.model, expected.model);
    EXPECT_EQ(actual.stepping, expected.stepping);
    EXPECT_EQ(actual.mhz, expected.mhz);
    EXPECT_EQ(actual.ghz, expected.ghz);
}

std::vector<std::string> capNames() {
    std::vector<std::string> names;
    for (const ProcCap* entry = ProcCaps; entry != nullptr; entry = entry->next) {
        names.emplace_back(entry->name);
    }
    return names;
}

DecodedRecord probedRecord() {
    return recordOf(ProcInfo, ProcCaps);
}

void resetLibrary() {
    destroy_caps();
    ProcInfo = ProcInfoRec{};
    libStarted = 0;
    seam::installProcessor(replay::RecordedProcessor{});
}

void ProbeTest::SetUp() {
    resetLibrary();
}

void ProbeTest::TearDown() {
    destroy_caps();
}

}  // namespace tarvix::testing
