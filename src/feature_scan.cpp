// Feature words to named entries, over the one table of capability_names.h,
// and the family 5 vendor extras word.
#include "probe_stages.h"

namespace tarvix {

namespace {

// The bits of vendorExtraFlags' rows.
constexpr uint32_t k6MtrrBit = 1u << 0;
constexpr uint32_t cyrixArrBit = 1u << 1;
constexpr uint32_t centaurMcrBit = 1u << 2;

}  // namespace

// Memory-type registers of family 5 processors, each vendor's own kind.
uint32_t vendorExtras(const VendorMarks& vendor, const ProcessorSignature& signature) {
    if (signature.family != 5) {
        return 0;
    }
    const uint32_t model = signature.model;
    uint32_t extras = 0;
    if (vendor.amd && (model > 8 || (model == 8 && signature.stepping > 7))) {
        extras |= k6MtrrBit;
    }
    if (vendor.cyrix && model <= 3) {
        extras |= cyrixArrBit;
    }
    if (vendor.centaur) {
        extras |= centaurMcrBit;
    }
    return extras;
}

FoundCapabilities scanFeatures(const FeatureWords& words) {
    FoundCapabilities found{};
    for (const FeatureWord& word : featureWords) {
        const uint32_t bits = words.*word.word;
        for (const FlagName* row = word.names; row->bit >= 0; ++row) {
            if ((bits & (1u << row->bit)) != 0) {
                found.entries[found.count++] = {word.registerName != nullptr ? row->bit : 0, row->name};
            }
        }
    }
    return found;
}

}  // namespace tarvix
