#include "fleet.h"

#include "leaves.h"

namespace tarvix::info {

ProcessorFacts factsOf(const Processor& processor) {
    ProcessorFacts facts;
    facts.source = processor.json;
    char vendor[13];
    detail::vendorText(*processor.leaves, vendor);
    facts.vendor = vendor;
    facts.detail = detail::decodeDetail(*processor.leaves, processor.state);
    if (facts.detail.features.has(features::Feature::lm)) {
        facts.detail.features.add(features::Feature::syscall);
    }
    return facts;
}

}  // namespace tarvix::info
