#include "fleet.h"

#include <algorithm>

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
    std::vector<std::string>& features = facts.detail.features;
    // What a program may use wherever the system runs it: what every CPU has.
    if (processor.cpus != nullptr && processor.cpus->size() > 1) {
        features = surveyCpus(*processor.cpus, facts.detail).common;
    }
    const auto has = [&features](const char* name) {
        return std::find(features.begin(), features.end(), name) != features.end();
    };
    if (has("lm") && !has("syscall")) {
        features.emplace_back("syscall");
    }
    return facts;
}

bool holds(const std::vector<std::string>& sortedFeatures, const std::string& name) {
    return std::binary_search(sortedFeatures.begin(), sortedFeatures.end(), name);
}

}  // namespace tarvix::info
