#include "detail.h"

namespace tarvix::detail {

Detail decodeDetail(const RecordedProcessor& processor, const RegisterState& state) {
    Detail detail;
    decodeFeatureDetail(processor, state, detail);
    decodeMachineDetail(processor, detail);
    return detail;
}

void decodeFeatureDetail(const RecordedProcessor& processor, const RegisterState& state, Detail& detail) {
    detail.vendor = vendorOf(processor);
    const ProcessorSignature signature = signatureOf(processor);
    detail.features = decodeFeatures(processor, detail.vendor);
    detail.state = state;
    detail.osDisabled = disabledByTheSystem(detail.features, state);
    detail.level = decodeLevel(detail.features, state);
    detail.microarchitecture = decodeMicroarchitecture(processor, detail.vendor, signature);
    detail.codename = decodeCodename(detail.vendor, signature);
    brandText(processor, detail.brand);
    detail.avx10 = decodeAvx10(processor, detail.features);
    detail.amx = decodeAmx(processor, detail.features);
    detail.sgx = decodeSgx(processor, detail.features);
    detail.cet = decodeCet(processor, detail.features);
}

void decodeMachineDetail(const RecordedProcessor& processor, Detail& detail) {
    const ProcessorSignature signature = signatureOf(processor);
    detail.hypervisors = decodeHypervisors(processor);
    detail.caches = decodeCaches(processor, detail.vendor, signature);
    detail.topology = decodeTopology(processor, detail.vendor, signature);
    detail.frequencies = decodeFrequencies(processor, detail.vendor, signature);
}

}  // namespace tarvix::detail
