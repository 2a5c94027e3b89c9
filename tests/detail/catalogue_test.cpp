// The catalogue: its bits where the leaves it covers put them, each name
// found whatever its spelling, the derived names, and its agreement with the
// library's own list.
#include "catalogue.h"

#include <ctype.h>
#include <gtest/gtest.h>
#include <string.h>

#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "capability_names.h"
#include "feature_flags.h"
#include "recorded.h"

namespace tarvix::features {
namespace {

// A name as featureNamed compares it: lower case, no underscores.
std::string folded(const char* name, size_t length) {
    // The length is passed in because an alias is given as a pointer and a length.
    std::string text;
    for (size_t at = 0; at < length; ++at) {
        if (name[at] != '_') {
            // The cast comes first because tolower is undefined for a negative char.
            text += static_cast<char>(tolower(static_cast<unsigned char>(name[at])));
        }
    }
    return text;
}

TEST(Catalogue, BitsLieInTheLeavesItCoversAndNamesAreTheKernelsSpelling) {
    // The check runs one way: a bit outside these registers fails, but a register listed here
    // without any bits goes unnoticed.
    const std::set<std::tuple<uint32_t, uint32_t, Register>> covered = {
        {0x1, 0, Register::ecx},        {0x1, 0, Register::edx},
        {0x6, 0, Register::eax},        {0x7, 0, Register::ebx},
        {0x7, 0, Register::ecx},        {0x7, 0, Register::edx},
        {0x7, 1, Register::eax},        {0x7, 1, Register::edx},
        {0xD, 1, Register::eax},        {0x14, 0, Register::ebx},
        {0x19, 0, Register::ebx},       {0x1E, 1, Register::eax},
        {0x29, 0, Register::ebx},       {0x80000001, 0, Register::ecx},
        {0x80000001, 0, Register::edx}, {0x80000007, 0, Register::ebx},
        {0x80000007, 0, Register::edx}, {0x80000008, 0, Register::ebx},
        {0x8000000A, 0, Register::edx}, {0x8000001F, 0, Register::eax},
        {0x80000021, 0, Register::eax}, {0xC0000001, 0, Register::edx},
    };
    for (const FeatureBit& bit : featureBits()) {
        EXPECT_EQ(covered.count({bit.leaf, bit.subLeaf, bit.reg}), 1u) << nameOf(bit.feature);
    }
    for (size_t at = 0; at < featureCount; ++at) {
        for (const char* c = nameOf(static_cast<Feature>(at)); *c != '\0'; ++c) {
            EXPECT_TRUE(islower(static_cast<unsigned char>(*c)) || isdigit(*c) || *c == '_')
                << nameOf(static_cast<Feature>(at));
        }
    }
}

TEST(Catalogue, AFeatureInTwoPlacesIsInTwoVendorsPlaces) {
    for (const FeatureBit& bit : featureBits()) {
        for (const FeatureBit& other : featureBits()) {
            // Rows are told apart by address, so a row is not compared with itself. Vendor masks
            // that do not overlap mean that one vendor's processor has at most one place to read
            // the feature from.
            if (&bit != &other && bit.feature == other.feature) {
                EXPECT_EQ(bit.vendors & other.vendors, 0u) << nameOf(bit.feature);
            }
        }
    }
    EXPECT_EQ(entryOf(Feature::prefetchi).bit->leaf, 7u);
}

TEST(Catalogue, EveryNameAndAliasStandsForOneFeature) {
    // Names and aliases share one set, so an alias may not fold to a name, not even its own, nor
    // to another alias. A spelling such as avx512vbmi2 therefore needs no alias: it already folds
    // like avx512_vbmi2.
    std::set<std::string> seen;
    for (size_t at = 0; at < featureCount; ++at) {
        const char* name = nameOf(static_cast<Feature>(at));
        EXPECT_TRUE(seen.insert(folded(name, strlen(name))).second) << name;
    }
    forEachAlias([&seen](const Alias& alias) {
        EXPECT_TRUE(seen.insert(folded(alias.name, alias.length)).second)
            << std::string(alias.name, alias.length);
    });
}

TEST(Catalogue, FindsANameOrAliasWhateverItsCaseAndUnderscores) {
    struct Case {
        const char* asked;
        const char* found;  // null: no such feature
    };
    // Folding drops underscores but keeps other characters, so the dot in AVX10.1 has to be
    // covered by an alias, and the trailing space in "sse4_1 " prevents a match. A lone underscore
    // folds to nothing and must find nothing; sse4 shows that a prefix is not enough.
    const Case cases[] = {
        {"sse4_1", "sse4_1"},        {"SSE4_1", "sse4_1"},       {"Sha_Ni", "sha_ni"},
        {"AVX512VBMI", "avx512vbmi"}, {"3DNOW", "3dnow"},         {"sse3", "pni"},
        {"lzcnt", "abm"},            {"SHA", "sha_ni"},          {"pclmul", "pclmulqdq"},
        {"sahf", "lahf_lm"},         {"avx512vpopcntdq", "avx512_vpopcntdq"},
        {"AVX512_VBMI2", "avx512_vbmi2"}, {"avx512vbmi2", "avx512_vbmi2"},
        {"ibpb", "ibpb"},            {"AVX10.1", "avx10_1"},
        // The names these bits had before the kernel's.
        {"ibrs_same_mode", "amd_ibrs_same_mode"}, {"efer_lmsle_unsupported", "efer_lmsle_mbz"},
        {"secure_tsc", "snp_secure_tsc"},         {"cpuid_user_dis", "gp_on_user_cpuid"},
        {"sse4", nullptr},           {"sse4_1 ", nullptr},
        {"", nullptr},               {"_", nullptr},             {"constant_tsc", nullptr},
    };
    for (const Case& test : cases) {
        Feature feature;
        const bool found = featureNamed(test.asked, feature);
        if (test.found == nullptr) {
            EXPECT_FALSE(found) << test.asked;
        } else {
            // The assertion has to stop the test here, because feature is not initialised before
            // the call and nameOf would read it after a failed search.
            ASSERT_TRUE(found) << test.asked;
            EXPECT_STREQ(nameOf(feature), test.found);
        }
    }
    // Null is tried outside the table because the table's failure messages print the name asked
    // for.
    Feature feature;
    EXPECT_FALSE(featureNamed(nullptr, feature));
}

// spec_ctrl alone must give ibpb and ibrs but not stibp, while each of the two AMD bits gives only
// its own general name. An empty set must stay empty.
TEST(Catalogue, DerivedNamesAreSetByEitherVendorsBit) {
    FeatureSet intel;
    intel.add(Feature::spec_ctrl);
    FeatureSet amd;
    amd.add(Feature::amd_ibpb);
    amd.add(Feature::amd_ssbd);
    EXPECT_TRUE(withDerived(intel).has(Feature::ibpb));
    EXPECT_TRUE(withDerived(intel).has(Feature::ibrs));
    EXPECT_FALSE(withDerived(intel).has(Feature::stibp));
    EXPECT_TRUE(withDerived(amd).has(Feature::ibpb));
    EXPECT_TRUE(withDerived(amd).has(Feature::ssbd));
    EXPECT_FALSE(withDerived(amd).has(Feature::ibrs));
    EXPECT_TRUE(withDerived(FeatureSet{}).empty());
}

TEST(Catalogue, TheLibrarysNamesAreTheCataloguesButWhereItSaysSo) {
    for (const FeatureWord& word : featureWords) {
        if (word.registerName == nullptr) {
            continue;  // the family 5 vendor extras: no bit of their own
        }
        const Register reg = strcmp(word.registerName, "EDX") == 0 ? Register::edx : Register::ecx;
        // The list of names has no length; an entry with a negative bit ends it.
        for (const FlagName* flag = word.names; flag->bit >= 0; ++flag) {
            const FeatureBit* found = nullptr;
            for (const FeatureBit& bit : featureBits()) {
                // The library's words are matched on sub-leaf 0 only, so a bit at the same
                // position in another sub-leaf cannot be taken for it.
                if (bit.leaf == word.leaf && bit.subLeaf == 0 && bit.reg == reg &&
                    bit.bit == flag->bit) {
                    found = &bit;
                }
            }
            ASSERT_NE(found, nullptr) << flag->name;
            const char* expected = nameOf(found->feature);
            // A feature listed with a name of the library's own must carry that name; for the
            // others the two spellings have to be identical.
            for (const LibraryName& own : libraryNamesOfTheirOwn) {
                if (own.feature == found->feature) {
                    expected = own.name;
                }
            }
            EXPECT_STREQ(flag->name, expected);
        }
    }
}

TEST(Catalogue, LevelsListTheirFeaturesOnce) {
    // The set must match exactly, so the level holds only what it adds: sse4_1, for one, would
    // make the comparison fail.
    const char* const v3[] = {"avx", "avx2", "bmi1", "bmi2", "f16c", "fma", "abm", "movbe", "osxsave"};
    FeatureSet expected;
    for (const char* name : v3) {
        expected.add(featureCalled(name));
    }
    EXPECT_TRUE(levelFeatures(Level::v3) == expected);
    EXPECT_TRUE(levelFeatures(Level::none).empty());
    // Masking first lets the entry ask for further states, while each bit of highZmm is still
    // required.
    EXPECT_EQ(entryOf(Feature::avx512f).states & xcr0::highZmm, xcr0::highZmm);
}

TEST(FeatureSet, HoldsAndListsFeaturesInTheCataloguesOrder) {
    FeatureSet set;
    // The features go in out of order on purpose, so the list read back shows the catalogue's
    // order and not that of the calls.
    set.add(Feature::pmm_en);
    set.add(Feature::pni);
    set.add(Feature::avx2);
    EXPECT_EQ(detail::testing::namesOf(set), (std::vector<std::string>{"pni", "avx2", "pmm_en"}));
    EXPECT_EQ(set.count(), 3u);
    set.remove(Feature::avx2);
    EXPECT_FALSE(set.has(Feature::avx2));
    FeatureSet other;
    other.add(Feature::pni);
    EXPECT_TRUE(set.contains(other));
    set.subtract(other);
    EXPECT_EQ(detail::testing::namesOf(set), std::vector<std::string>{"pmm_en"});
}

// A register's rows are taken a run at a time: each row still gives its own
// feature, across the set's 64-bit words too.
TEST(FeatureSet, AddsARegistersHitsOnePerRow) {
    struct Case {
        size_t first;
        uint32_t rows;
        uint32_t hits;
    };
    // In the fourth case the rows are bits 1, 2, 4-7 and 12-15, which take features 61 to 70 and
    // cross from one 64-bit word to the next at 64. Hits on bits 0, 3 and 8-11 have no row and
    // must add nothing.
    const Case cases[] = {
        {0, 0xFFFFFFFFu, 0xA5A5A5A5u},   // every bit a row
        {50, 0xFFFFFFFFu, 0xFFFFFFFFu},  // a run over a word's end
        {60, 0x80000001u, 0x80000001u},  // first and last bit only
        {61, 0x0000F0F6u, 0x0000FFFFu},  // runs of rows, hits beyond them
        {100, 0x00FF0000u, 0x00010000u}, // one run within a word
    };
    for (const Case& c : cases) {
        FeatureSet taken;
        taken.addEach(static_cast<Feature>(c.first), c.rows, c.hits);
        FeatureSet expected;
        size_t feature = c.first;
        for (unsigned bit = 0; bit < 32; ++bit) {
            if (((c.rows >> bit) & 1u) != 0) {
                if (((c.hits >> bit) & 1u) != 0) {
                    expected.add(static_cast<Feature>(feature));
                }
                // The feature number moves on for each row, hit or not. In the case from 60, bit 0
                // is feature 60 and bit 31 is 61, because the bits between have no rows.
                ++feature;
            }
        }
        EXPECT_TRUE(taken == expected) << "rows " << std::hex << c.rows << " from " << std::dec << c.first;
    }
}

}  // namespace
}  // namespace tarvix::features
