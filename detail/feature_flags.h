// Every documented feature bit, named as the Linux kernel shows it.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "leaves.h"

namespace tarvix::detail {

// Where a row's name comes from.
enum class NameSource {
    kernelWord,      // cpufeatures.h, in the word the kernel fills from this register
    kernelScattered, // cpufeatures.h, a bit the kernel reads one by one (scattered.c, amd.c)
    vendorManual,    // no kernel feature: the vendor manual's name, lower case
};

// The vendors for which a bit means what its row says, one bit per Vendor.
using VendorSet = uint32_t;

constexpr VendorSet vendorSetOf(Vendor vendor) {
    return VendorSet{1} << static_cast<unsigned>(vendor);
}

struct FeatureBit {
    uint32_t leaf;
    uint32_t subLeaf;
    Register reg;
    uint8_t bit;
    const char* name;
    VendorSet vendors;
    NameSource source;
};

// Every row, by leaf, sub-leaf, register, bit. A name is in two rows only
// when two vendors put one feature in different places, for vendors apart.
struct FeatureTable {
    const FeatureBit* first;
    size_t count;
    const FeatureBit* begin() const { return first; }
    const FeatureBit* end() const { return first + count; }
};
FeatureTable featureBits();

// The first row of the name, whatever its case; null for a name no row has.
const FeatureBit* findFeature(const std::string& name);

// "EAX" to "EDX".
const char* registerName(Register name);

// The names of the set bits, by leaf, register, bit; a name once.
std::vector<std::string> decodeFeatures(const RecordedProcessor& processor);

}  // namespace tarvix::detail
