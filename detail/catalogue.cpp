#include "catalogue.h"

#include <ctype.h>

namespace tarvix::features {

namespace {

constexpr Register eax = Register::eax;
constexpr Register ebx = Register::ebx;
constexpr Register ecx = Register::ecx;
constexpr Register edx = Register::edx;

constexpr NameSource word = NameSource::kernelWord;
constexpr NameSource scattered = NameSource::kernelScattered;
constexpr NameSource manual = NameSource::vendorManual;

constexpr VendorSet anyVendor = ~VendorSet{0};
constexpr VendorSet amdHygon = vendorSetOf(Vendor::amd) | vendorSetOf(Vendor::hygon);
// AMD defines most of 0x80000001's bits and the other vendors with the
// extended leaves follow it; Intel leaves those bits reserved.
constexpr VendorSet notIntel = ~vendorSetOf(Vendor::intel);
// Intel's bits that AMD leaves reserved or defines otherwise.
constexpr VendorSet notAmd = ~amdHygon;
constexpr VendorSet centaurZhaoxin = vendorSetOf(Vendor::centaur) | vendorSetOf(Vendor::zhaoxin);
constexpr VendorSet cyrix = vendorSetOf(Vendor::cyrix);

constexpr uint64_t noState = 0;
constexpr uint64_t avxState = xcr0::sse | xcr0::avx;
constexpr uint64_t avx512State = avxState | xcr0::opmask | xcr0::zmmHigh256 | xcr0::highZmm;
constexpr uint64_t amxState = xcr0::tileConfig | xcr0::tileData;
constexpr uint64_t apxState = xcr0::apx;
constexpr uint64_t mpxState = xcr0::boundRegisters | xcr0::boundConfiguration;

constexpr Level none = Level::none;
constexpr Level baseline = Level::baseline;
constexpr Level v2 = Level::v2;
constexpr Level v3 = Level::v3;
constexpr Level v4 = Level::v4;

constexpr FeatureBit bits[] = {
#define TARVIX_FEATURE(id, name, leaf, subLeaf, reg, bit, vendors, source, states, level, option, aliases) \
    {leaf, vendors, Feature::id, subLeaf, reg, bit, source},
#define TARVIX_ALSO_AT(id, leaf, subLeaf, reg, bit, vendors, source) \
    {leaf, vendors, Feature::id, subLeaf, reg, bit, source},
#include "feature_catalogue.inc"
};
constexpr size_t bitCount = sizeof bits / sizeof bits[0];

// The bits by register: the entries' own, whose features are the enum's
// first ones in this order, and the second places.
constexpr FeatureBit ownBits[] = {
#define TARVIX_FEATURE(id, name, leaf, subLeaf, reg, bit, vendors, source, states, level, option, aliases) \
    {leaf, vendors, Feature::id, subLeaf, reg, bit, source},
#include "feature_catalogue.inc"
};
constexpr FeatureBit secondPlaceBits[] = {
#define TARVIX_ALSO_AT(id, leaf, subLeaf, reg, bit, vendors, source) \
    {leaf, vendors, Feature::id, subLeaf, reg, bit, source},
#include "feature_catalogue.inc"
};

constexpr bool sameRegister(const FeatureBit& a, const FeatureBit& b) {
    return a.leaf == b.leaf && a.subLeaf == b.subLeaf && a.reg == b.reg;
}

constexpr size_t countRegisters() {
    size_t count = 1;
    for (size_t at = 1; at < sizeof ownBits / sizeof ownBits[0]; ++at) {
        count += sameRegister(ownBits[at - 1], ownBits[at]) ? 0 : 1;
    }
    return count;
}
constexpr size_t registerCount = countRegisters();

struct RegisterTable {
    RegisterBits registers[registerCount];
    uint32_t vendorRows[detail::vendorCount][registerCount];
};

constexpr RegisterTable registerTable() {
    RegisterTable table{};
    size_t place = 0;
    for (size_t at = 0; at < sizeof ownBits / sizeof ownBits[0]; ++at) {
        const FeatureBit& bit = ownBits[at];
        if (at > 0 && !sameRegister(ownBits[at - 1], bit)) {
            ++place;
        }
        RegisterBits& bits = table.registers[place];
        if (bits.rows == 0) {
            bits = {bit.leaf, bit.subLeaf, bit.reg, bit.feature, 0};
        }
        bits.rows |= uint32_t{1} << bit.bit;
        for (size_t vendor = 0; vendor < detail::vendorCount; ++vendor) {
            if ((bit.vendors & vendorSetOf(static_cast<Vendor>(vendor))) != 0) {
                table.vendorRows[vendor][place] |= uint32_t{1} << bit.bit;
            }
        }
    }
    return table;
}
constexpr RegisterTable registers = registerTable();

constexpr bool ownFeaturesComeFirst() {
    for (size_t at = 0; at < sizeof ownBits / sizeof ownBits[0]; ++at) {
        if (indexOf(ownBits[at].feature) != at) {
            return false;
        }
    }
    return true;
}
static_assert(ownFeaturesComeFirst(), "each register's features follow one another in the enum");

constexpr VersionedFeature versions[] = {
#define TARVIX_VERSIONED(id, name, gate, leaf, subLeaf, reg, lowBit, width, atLeast, states, level, \
                         option, aliases)                                                        \
    {Feature::id, Feature::gate, leaf, subLeaf, reg, lowBit, width, atLeast},
#include "feature_catalogue.inc"
};

// A feature's first bit, where the catalogue has one.
constexpr const FeatureBit* firstBitOf(Feature feature) {
    for (const FeatureBit& bit : bits) {
        if (bit.feature == feature) {
            return &bit;
        }
    }
    return nullptr;
}

constexpr FeatureEntry entries[] = {
#define TARVIX_FEATURE(id, name, leaf, subLeaf, reg, bit, vendors, source, states, level, option, aliases) \
    {name, source, states, level, option, aliases, firstBitOf(Feature::id), Feature::id, Feature::id},
#define TARVIX_DERIVED(id, name, either, other) \
    {name, NameSource::derived, noState, none, nullptr, "", nullptr, Feature::either, Feature::other},
#define TARVIX_VERSIONED(id, name, gate, leaf, subLeaf, reg, lowBit, width, atLeast, states, level, \
                         option, aliases)                                                        \
    {name, NameSource::versioned, states, level, option, aliases, nullptr, Feature::id, Feature::id},
#define TARVIX_UNREPORTED(id, name, states) \
    {name, NameSource::unreported, states, none, nullptr, "", nullptr, Feature::id, Feature::id},
#include "feature_catalogue.inc"
};
static_assert(sizeof entries / sizeof entries[0] == featureCount, "one entry per feature");
static_assert(sizeof catalogue::names / sizeof catalogue::names[0] == featureCount,
              "one name per feature");

constexpr bool inCatalogueOrder() {
    for (size_t at = 1; at < bitCount; ++at) {
        const FeatureBit& before = bits[at - 1];
        const FeatureBit& bit = bits[at];
        const bool ascending =
            before.leaf < bit.leaf ||
            (before.leaf == bit.leaf &&
             (before.subLeaf < bit.subLeaf ||
              (before.subLeaf == bit.subLeaf &&
               (before.reg < bit.reg || (before.reg == bit.reg && before.bit < bit.bit)))));
        if (!ascending || bit.bit >= 32) {
            return false;
        }
    }
    return true;
}
static_assert(inCatalogueOrder(), "the catalogue's bits go by leaf, sub-leaf, register, bit");

// Names compare without case and without underscores: "AVX512VBMI2" is
// "avx512_vbmi2".
bool sameName(const char* asked, const char* known, size_t knownLength) {
    size_t at = 0;
    for (;;) {
        while (*asked == '_') {
            ++asked;
        }
        while (at < knownLength && known[at] == '_') {
            ++at;
        }
        if (*asked == '\0' || at == knownLength) {
            return *asked == '\0' && at == knownLength;
        }
        if (tolower(static_cast<unsigned char>(*asked)) != known[at]) {
            return false;
        }
        ++asked;
        ++at;
    }
}

size_t lengthOf(const char* text) {
    size_t length = 0;
    while (text[length] != '\0') {
        ++length;
    }
    return length;
}

}  // namespace

Feature catalogue::noSuchFeature() {
    // Only a caller that names features at run time gets here, with a name
    // of its own making that the catalogue lacks.
    __builtin_trap();
}

size_t FeatureSet::count() const {
    size_t count = 0;
    for (const uint64_t word : words_) {
        count += static_cast<size_t>(__builtin_popcountll(word));
    }
    return count;
}

FeatureBits featureBits() {
    return {bits, bitCount};
}

RegisterBitsRows registerBits() {
    return {registers.registers, registerCount};
}

const uint32_t* vendorRowsOf(Vendor vendor) {
    return registers.vendorRows[static_cast<size_t>(vendor)];
}

FeatureBits secondPlaces() {
    return {secondPlaceBits, sizeof secondPlaceBits / sizeof secondPlaceBits[0]};
}

VersionedFeatures versionedFeatures() {
    return {versions, sizeof versions / sizeof versions[0]};
}

const FeatureEntry& entryOf(Feature feature) {
    return entries[indexOf(feature)];
}

bool featureNamed(const char* name, Feature& feature) {
    if (name == nullptr || *name == '\0') {
        return false;
    }
    for (size_t at = 0; at < featureCount; ++at) {
        if (sameName(name, entries[at].name, lengthOf(entries[at].name))) {
            feature = static_cast<Feature>(at);
            return true;
        }
    }
    bool found = false;
    forEachAlias([&](const Alias& alias) {
        if (!found && sameName(name, alias.name, alias.length)) {
            feature = alias.feature;
            found = true;
        }
    });
    return found;
}

namespace {

// The derived names alone, so that deriving them reads a few rows, not
// every entry.
struct Derivation {
    Feature feature;
    Feature either;
    Feature other;
};
constexpr Derivation derivations[] = {
#define TARVIX_DERIVED(id, name, either, other) {Feature::id, Feature::either, Feature::other},
#include "feature_catalogue.inc"
};

}  // namespace

FeatureSet withDerived(const FeatureSet& reported) {
    FeatureSet set = reported;
    for (const Derivation& derived : derivations) {
        if (reported.has(derived.either) || reported.has(derived.other)) {
            set.add(derived.feature);
        }
    }
    return set;
}

namespace {

constexpr FeatureSet featuresOfLevel(Level level) {
    FeatureSet set;
    for (size_t at = 0; at < featureCount; ++at) {
        if (level != Level::none && entries[at].level == level) {
            set.add(static_cast<Feature>(at));
        }
    }
    return set;
}

// Each level's features, made once when the library is built: a decode asks
// for each level's.
constexpr FeatureSet levelSets[] = {featuresOfLevel(Level::none), featuresOfLevel(Level::baseline),
                                    featuresOfLevel(Level::v2), featuresOfLevel(Level::v3),
                                    featuresOfLevel(Level::v4)};

constexpr FeatureSet featuresWithStates() {
    FeatureSet set;
    for (size_t at = 0; at < featureCount; ++at) {
        if (entries[at].states != 0) {
            set.add(static_cast<Feature>(at));
        }
    }
    return set;
}

constexpr FeatureSet withStates = featuresWithStates();

}  // namespace

FeatureSet levelFeatures(Level level) {
    return levelSets[static_cast<size_t>(level)];
}

const FeatureSet& featuresNeedingStates() {
    return withStates;
}

const char* levelName(Level level) {
    switch (level) {
        case Level::baseline:
            return "x86-64";
        case Level::v2:
            return "x86-64-v2";
        case Level::v3:
            return "x86-64-v3";
        case Level::v4:
            return "x86-64-v4";
        case Level::none:
            break;
    }
    return nullptr;
}

}  // namespace tarvix::features
