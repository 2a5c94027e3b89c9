#include "detail.h"

#include <algorithm>

#include "caches.h"
#include "feature_flags.h"
#include "hypervisors.h"
#include "level.h"
#include "microarchitecture.h"
#include "register_states.h"
#include "topology.h"

namespace tarvix::detail {

Detail decodeDetail(const RecordedProcessor& processor, const RegisterState& state) {
    Detail detail;
    detail.features = decodeFeatures(processor);
    detail.avx10 = decodeAvx10(processor);
    const Avx10Names versions = avx10VersionNames(detail.avx10.version);
    detail.features.insert(detail.features.end(), versions.names, versions.names + versions.count);
    detail.amx = decodeAmx(processor);
    for (unsigned bit = 0; bit < 32; ++bit) {
        const char* name = amxDataTypeName(bit);
        // Bits 0 to 3 repeat leaf 7's, whose names are there already.
        if (name != nullptr && ((detail.amx.dataTypes >> bit) & 1u) != 0 &&
            std::find(detail.features.begin(), detail.features.end(), name) ==
                detail.features.end()) {
            detail.features.emplace_back(name);
        }
    }
    detail.state = state;
    detail.osxsave =
        std::find(detail.features.begin(), detail.features.end(), "osxsave") != detail.features.end();
    for (const std::string& feature : detail.features) {
        if (!statesEnabled(statesNeeded(feature.c_str()), state, detail.osxsave)) {
            detail.osDisabled.push_back(feature);
        }
    }
    detail.level = decodeLevel(detail.features, state);
    detail.hypervisors = decodeHypervisors(processor);
    detail.caches = decodeCaches(processor);
    detail.topology = decodeTopology(processor);
    detail.microarchitecture = decodeMicroarchitecture(processor);
    detail.codename = decodeCodename(processor);
    detail.frequencies = decodeFrequencies(processor);
    detail.sgx = decodeSgx(processor);
    detail.cet = decodeCet(processor);
    return detail;
}

}  // namespace tarvix::detail
