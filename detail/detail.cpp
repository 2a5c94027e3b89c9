#include "detail.h"

#include "caches.h"
#include "feature_flags.h"
#include "hypervisors.h"
#include "level.h"
#include "microarchitecture.h"
#include "topology.h"

namespace tarvix::detail {

Detail decodeDetail(const RecordedProcessor& processor, const RegisterState& state) {
    Detail detail;
    detail.features = decodeFeatures(processor);
    detail.level = decodeLevel(detail.features, state);
    detail.hypervisors = decodeHypervisors(processor);
    detail.caches = decodeCaches(processor);
    detail.topology = decodeTopology(processor);
    detail.microarchitecture = decodeMicroarchitecture(processor);
    return detail;
}

}  // namespace tarvix::detail
