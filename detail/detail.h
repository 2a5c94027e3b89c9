// The detail decoder: everything a processor's leaves say beyond the
// library's record and list (every documented feature flag and which of
// them the operating system lets a program use, the x86-64 level,
// hypervisors, caches, topology, microarchitecture and codename, AVX10, AMX,
// the stated frequencies, SGX, CET). Pure functions
// over a recorded processor; a leaf the recording lacks is absent, never
// zeros taken as the processor's answer. This header gathers the decoders'
// results for callers that want all of them.
#pragma once

#include "amx.h"
#include "avx10.h"
#include "caches.h"
#include "catalogue.h"
#include "cet.h"
#include "feature_flags.h"
#include "frequencies.h"
#include "hypervisors.h"
#include "leaves.h"
#include "level.h"
#include "microarchitecture.h"
#include "register_state.h"
#include "sgx.h"
#include "topology.h"

namespace tarvix::detail {

struct Detail {
    Vendor vendor = Vendor::unknown;
    features::FeatureSet features;   // the CPUID bits set, for the vendor's meaning
    // Those present whose registers the operating system does not enable:
    // not usable, whatever their bits say.
    features::FeatureSet osDisabled;
    RegisterState state;             // as the reading found it
    Level level = Level::none;
    Hypervisors hypervisors;
    Caches caches;                   // by level, data before instruction
    Topology topology;
    const char* microarchitecture = nullptr;  // null when unknown
    const char* codename = nullptr;           // null when unknown
    char brand[brandTextSize] = {};           // leaves 0x80000002-4, trimmed; empty without them
    Avx10 avx10;
    Amx amx;
    Frequencies frequencies;
    Sgx sgx;
    Cet cet;
};

Detail decodeDetail(const replay::RecordedProcessor& processor, const RegisterState& state);

// The same in two steps, which need not run together: what a program that
// dispatches by features asks (the vendor, the features and what the
// operating system enables of them, the level, the microarchitecture, the
// extensions' own leaves), then the machine around them (hypervisors,
// caches, topology, frequencies), into a detail the first step filled.
void decodeFeatureDetail(const replay::RecordedProcessor& processor, const RegisterState& state,
                         Detail& detail);
void decodeMachineDetail(const replay::RecordedProcessor& processor, Detail& detail);

// Calls visit(Feature) for each of the features in --detail's order: by the
// place of the bit that set it for the vendor, so that a feature two vendors
// put in different places is listed where the processor's vendor puts it;
// then the versions a field states.
template <typename Visit>
void forEachListed(const features::FeatureSet& set, Vendor vendor, Visit visit) {
    const features::VendorSet vendors = features::vendorSetOf(vendor);
    for (const features::FeatureBit& bit : features::featureBits()) {
        if (set.has(bit.feature) && (bit.vendors & vendors) != 0) {
            visit(bit.feature);
        }
    }
    for (const features::VersionedFeature& version : features::versionedFeatures()) {
        if (set.has(version.feature)) {
            visit(version.feature);
        }
    }
}

}  // namespace tarvix::detail
