// The detail decoder: everything a processor's leaves say beyond the
// library's record and list (every documented feature flag, the x86-64
// level, hypervisors, caches, topology, microarchitecture). Pure functions
// over a recorded processor; a leaf the recording lacks is absent, never
// zeros taken as the processor's answer. This header gathers the decoders'
// results for callers that want all of them.
#pragma once

#include "caches.h"
#include "feature_flags.h"
#include "catalogue.h"
#include "hypervisors.h"
#include "level.h"
#include "microarchitecture.h"
#include "register_state.h"
#include "topology.h"

namespace tarvix::detail {

struct Detail {
    Vendor vendor = Vendor::unknown;
    features::FeatureSet features;   // the CPUID bits set, for the vendor's meaning
    Level level = Level::none;
    Hypervisors hypervisors;
    Caches caches;                   // by level, data before instruction
    Topology topology;
    const char* microarchitecture = nullptr;  // null when unknown
};

Detail decodeDetail(const replay::RecordedProcessor& processor, const RegisterState& state);

// Calls visit(Feature) for each of the features in --detail's order: by the
// place of the bit that set it for the vendor, so that a feature two vendors
// put in different places is listed where the processor's vendor puts it.
template <typename Visit>
void forEachListed(const features::FeatureSet& set, Vendor vendor, Visit visit) {
    const features::VendorSet vendors = features::vendorSetOf(vendor);
    for (const features::FeatureBit& bit : features::featureBits()) {
        if (set.has(bit.feature) && (bit.vendors & vendors) != 0) {
            visit(bit.feature);
        }
    }
}

}  // namespace tarvix::detail
