#include "detail.h"

namespace tarvix::detail {

Detail decodeDetail(const RecordedProcessor& processor, const RegisterState& state) {
    Detail detail;
    detail.vendor = vendorOf(processor);
    const ProcessorSignature signature = signatureOf(processor);
    detail.features = decodeFeatures(processor, detail.vendor);
    detail.level = decodeLevel(detail.features, state);
    detail.hypervisors = decodeHypervisors(processor);
    detail.caches = decodeCaches(processor, detail.vendor, signature);
    detail.topology = decodeTopology(processor, detail.vendor, signature);
    detail.microarchitecture = decodeMicroarchitecture(processor, detail.vendor, signature);
    return detail;
}

}  // namespace tarvix::detail
