#include "fleet.h"

#include "cpu_survey.h"
#include "leaves.h"

namespace tarvix::info {

ProcessorFacts factsOf(const Processor& processor) {
    ProcessorFacts facts;
    facts.source = processor.json;
    char vendor[13];
    detail::vendorText(*processor.leaves, vendor);
    facts.vendor = vendor;
    facts.detail = detail::decodeDetail(*processor.leaves, processor.state);
    // What a program may use wherever the system runs it: what every CPU has.
    if (processor.cpus != nullptr && processor.cpus->size() > 1) {
        facts.detail.features = surveyCpus(*processor.cpus, facts.detail).common;
    }
    facts.detail.features = detail::withLongModeImplied(facts.detail.features);
    return facts;
}

}  // namespace tarvix::info
