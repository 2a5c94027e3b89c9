// The features tarvix knows, as made from the one catalogue
// (feature_catalogue.inc): a dense enum, sets of them, and everything the
// catalogue says of each. Plain data and constant tables: no C++ runtime.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "leaves.h"

namespace tarvix::features {

using detail::Register;
using detail::Vendor;

// Every feature of the catalogue, in its order: the CPUID bits by leaf,
// sub-leaf, register and bit (as --detail lists them), then the derived
// names, the versions a field states, and the features no bit reports.
enum class Feature : uint16_t {
#define TARVIX_FEATURE(id, ...) id,
#define TARVIX_DERIVED(id, ...) id,
#define TARVIX_VERSIONED(id, ...) id,
#define TARVIX_UNREPORTED(id, ...) id,
#include "feature_catalogue.inc"
};

constexpr size_t featureCount = 0
#define TARVIX_FEATURE(...) +1
#define TARVIX_DERIVED(...) +1
#define TARVIX_VERSIONED(...) +1
#define TARVIX_UNREPORTED(...) +1
#include "feature_catalogue.inc"
    ;

constexpr size_t indexOf(Feature feature) {
    return static_cast<size_t>(feature);
}

namespace catalogue {
// Each feature's name, by the enum.
constexpr const char* names[] = {
#define TARVIX_FEATURE(id, name, ...) name,
#define TARVIX_DERIVED(id, name, ...) name,
#define TARVIX_VERSIONED(id, name, ...) name,
#define TARVIX_UNREPORTED(id, name, ...) name,
#include "feature_catalogue.inc"
};

constexpr bool sameText(const char* a, const char* b) {
    while (*a != '\0' && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

// Reached only for a name the catalogue lacks: not a constant expression,
// and a trap at run time.
[[noreturn]] Feature noSuchFeature();
}  // namespace catalogue

// A feature by its exact name, for tables written by name: a name the
// catalogue lacks does not compile where the answer is a constant.
constexpr Feature featureCalled(const char* name) {
    for (size_t at = 0; at < featureCount; ++at) {
        if (catalogue::sameText(catalogue::names[at], name)) {
            return static_cast<Feature>(at);
        }
    }
    return catalogue::noSuchFeature();
}

// The vendors for which a bit means what its entry says, one bit per Vendor.
using VendorSet = uint32_t;

constexpr VendorSet vendorSetOf(Vendor vendor) {
    return VendorSet{1} << static_cast<unsigned>(vendor);
}

// Where a name comes from.
enum class NameSource : uint8_t {
    kernelWord,      // cpufeatures.h, in the word the kernel fills from this register
    kernelScattered, // cpufeatures.h, a bit the kernel reads one by one (scattered.c, amd.c)
    vendorManual,    // no kernel feature: the vendor manual's name, lower case
    derived,         // the kernel's name for either of two vendors' bits
    versioned,       // the vendor's name for a version a field states
    unreported,      // the kernel's own flag, set by no CPUID bit
};

// The x86-64 psABI's micro-architecture levels; none without long mode.
enum class Level { none, baseline, v2, v3, v4 };

// XCR0's state components (Intel SDM vol. 1, 13.1).
namespace xcr0 {
constexpr uint64_t sse = uint64_t{1} << 1;
constexpr uint64_t avx = uint64_t{1} << 2;
constexpr uint64_t opmask = uint64_t{1} << 5;
constexpr uint64_t zmmHigh256 = uint64_t{1} << 6;
constexpr uint64_t highZmm = uint64_t{1} << 7;
constexpr uint64_t boundRegisters = uint64_t{1} << 3;
constexpr uint64_t boundConfiguration = uint64_t{1} << 4;
constexpr uint64_t tileConfig = uint64_t{1} << 17;
constexpr uint64_t tileData = uint64_t{1} << 18;
constexpr uint64_t apx = uint64_t{1} << 19;
}  // namespace xcr0

// A set of features: one bit each, by the enum.
class FeatureSet {
public:
    constexpr bool has(Feature feature) const {
        return (words_[indexOf(feature) / 64] >> (indexOf(feature) % 64) & 1u) != 0;
    }
    constexpr void add(Feature feature) {
        words_[indexOf(feature) / 64] |= uint64_t{1} << (indexOf(feature) % 64);
    }
    // The features first, first + 1, ..., one for each set bit of rows in
    // its order, each where hits has that bit set too. A run of rows is
    // a run of features, taken at once.
    constexpr void addEach(Feature first, uint32_t rows, uint32_t hits) {
        size_t feature = indexOf(first);
        for (uint32_t rest = rows; rest != 0;) {
            const unsigned low = static_cast<unsigned>(__builtin_ctz(rest));
            const uint32_t fromLow = ~(rest >> low);
            const unsigned length =
                fromLow == 0 ? 32 - low : static_cast<unsigned>(__builtin_ctz(fromLow));
            const uint64_t run = (uint64_t{hits} >> low) & ((uint64_t{1} << length) - 1);
            const size_t shift = feature % 64;
            words_[feature / 64] |= run << shift;
            if (shift + length > 64) {
                words_[feature / 64 + 1] |= run >> (64 - shift);
            }
            feature += length;
            rest = low + length == 32 ? 0 : rest & (~uint32_t{0} << (low + length));
        }
    }
    constexpr void remove(Feature feature) {
        words_[indexOf(feature) / 64] &= ~(uint64_t{1} << (indexOf(feature) % 64));
    }
    // Every feature of the other as well.
    constexpr void unite(const FeatureSet& other) {
        for (size_t word = 0; word < wordCount; ++word) {
            words_[word] |= other.words_[word];
        }
    }
    // Only the features the other has too.
    constexpr void intersect(const FeatureSet& other) {
        for (size_t word = 0; word < wordCount; ++word) {
            words_[word] &= other.words_[word];
        }
    }
    // Without the features of the other.
    constexpr void subtract(const FeatureSet& other) {
        for (size_t word = 0; word < wordCount; ++word) {
            words_[word] &= ~other.words_[word];
        }
    }
    constexpr bool contains(const FeatureSet& other) const {
        for (size_t word = 0; word < wordCount; ++word) {
            if ((other.words_[word] & ~words_[word]) != 0) {
                return false;
            }
        }
        return true;
    }
    constexpr bool empty() const {
        for (const uint64_t word : words_) {
            if (word != 0) {
                return false;
            }
        }
        return true;
    }
    size_t count() const;
    constexpr bool operator==(const FeatureSet& other) const {
        for (size_t word = 0; word < wordCount; ++word) {
            if (words_[word] != other.words_[word]) {
                return false;
            }
        }
        return true;
    }
    constexpr bool operator!=(const FeatureSet& other) const { return !(*this == other); }

    // The features in the catalogue's order: for (Feature f : set).
    class Iterator {
    public:
        constexpr Iterator(const FeatureSet& set, size_t at) : set_(set), at_(at) { skip(); }
        constexpr Feature operator*() const { return static_cast<Feature>(at_); }
        constexpr Iterator& operator++() {
            ++at_;
            skip();
            return *this;
        }
        constexpr bool operator!=(const Iterator& other) const { return at_ != other.at_; }

    private:
        // To the next feature of the set, a word of 64 at a time.
        constexpr void skip() {
            while (at_ < featureCount) {
                const uint64_t rest = set_.words_[at_ / 64] >> (at_ % 64);
                if (rest != 0) {
                    at_ += static_cast<size_t>(__builtin_ctzll(rest));
                    return;
                }
                at_ = (at_ / 64 + 1) * 64;
            }
            at_ = featureCount;
        }
        const FeatureSet& set_;
        size_t at_;
    };
    constexpr Iterator begin() const { return Iterator(*this, 0); }
    constexpr Iterator end() const { return Iterator(*this, featureCount); }

    static constexpr size_t wordCount = (featureCount + 63) / 64;
    // Feature f is bit f % 64 of word f / 64: the detail library hands the
    // words to hosts, whose inline test reads them so.
    constexpr const uint64_t* words() const { return words_; }

private:
    uint64_t words_[wordCount] = {};
};

// Where a bit is, and for which vendors it means its feature; 16 bytes, as
// the walks over every row read them all.
struct FeatureBit {
    uint32_t leaf;
    VendorSet vendors;
    Feature feature;
    uint8_t subLeaf;
    Register reg;
    uint8_t bit;
    NameSource source;
};

// Rows of one of the catalogue's tables, for range-for.
template <typename Row>
struct Rows {
    const Row* first;
    size_t count;
    const Row* begin() const { return first; }
    const Row* end() const { return first + count; }
};

// Every bit of the catalogue, by leaf, sub-leaf, register, bit; a feature
// that two vendors put in different places has a bit in each.
using FeatureBits = Rows<FeatureBit>;
FeatureBits featureBits();

// The catalogue's bits of one register of one leaf and sub-leaf, for a
// decode that takes each register once: its features follow one another in
// the enum from first, one for each set bit of rows, as its rows do. The
// second places of TARVIX_ALSO_AT are apart, in secondPlaces().
struct RegisterBits {
    uint32_t leaf;
    uint8_t subLeaf;
    Register reg;
    Feature first;
    uint32_t rows;
};
using RegisterBitsRows = Rows<RegisterBits>;
RegisterBitsRows registerBits();
// For each of registerBits() in turn, the rows that mean their feature for
// the vendor.
const uint32_t* vendorRowsOf(Vendor vendor);
FeatureBits secondPlaces();

// A feature a version field implies: set when the field of the leaf is at
// least atLeast, the leaf read only when the gate feature is set.
struct VersionedFeature {
    Feature feature;
    Feature gate;
    uint32_t leaf;
    uint32_t subLeaf;
    Register reg;
    uint8_t lowBit;
    uint8_t width;
    uint32_t atLeast;
};
using VersionedFeatures = Rows<VersionedFeature>;
VersionedFeatures versionedFeatures();

// What the catalogue says of one feature.
struct FeatureEntry {
    const char* name;       // --detail's name
    NameSource source;
    uint64_t states;        // XCR0 states its instructions need; 0: none beyond the basics
    Level level;            // the psABI level that lists it
    const char* option;     // the GCC and Clang option for its instructions; null: none
    const char* aliases;    // other names, space-separated; "" for none
    // The first of its bits, for the CPUID bits; null otherwise.
    const FeatureBit* bit;
    // For a derived name: the two features either of which sets it.
    Feature either;
    Feature other;
};
const FeatureEntry& entryOf(Feature feature);

constexpr const char* nameOf(Feature feature) {
    return catalogue::names[indexOf(feature)];
}

// Whether a CPUID bit reports it: what --detail lists, and what a set
// decoded from the leaves holds.
inline bool isReported(Feature feature) {
    return entryOf(feature).bit != nullptr;
}

// The feature a name or alias stands for, whatever its case and with or
// without underscores ("AVX512VPOPCNTDQ", "sse3"); false for no feature.
bool featureNamed(const char* name, Feature& feature);

// Each alias with the feature it stands for, in the catalogue's order.
struct Alias {
    const char* name;
    size_t length;  // aliases are words of the catalogue's text, not NUL-ended
    Feature feature;
};
// The set with the derived names its bits set ("ibpb" for "spec_ctrl").
FeatureSet withDerived(const FeatureSet& reported);

// The features the level itself lists (not those below it).
FeatureSet levelFeatures(Level level);
// The features whose instructions need register states beyond the basics.
const FeatureSet& featuresNeedingStates();

// "x86-64", "x86-64-v2", "x86-64-v3", "x86-64-v4"; null for Level::none.
const char* levelName(Level level);

// The library's own list names one bit differently: 0x80000001 ECX bit 11
// is "sse5" there, as AMD first announced the instructions, and "xop" here,
// as the kernel and AMD's manual name them today.
struct LibraryName {
    const char* name;
    Feature feature;
};
constexpr LibraryName libraryNamesOfTheirOwn[] = {{"sse5", Feature::xop}};

// Calls visit(const char* alias, size_t length, Feature) for every alias.
template <typename Visit>
void forEachAlias(Visit visit) {
    for (size_t at = 0; at < featureCount; ++at) {
        const Feature feature = static_cast<Feature>(at);
        const char* word = entryOf(feature).aliases;
        while (*word != '\0') {
            size_t length = 0;
            while (word[length] != '\0' && word[length] != ' ') {
                ++length;
            }
            visit(Alias{word, length, feature});
            word += length;
            while (*word == ' ') {
                ++word;
            }
        }
    }
}

}  // namespace tarvix::features
