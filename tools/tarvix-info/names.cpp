#include "names.h"

#include "capability_names.h"
#include "report.h"

namespace tarvix::info {

std::string nameProblem(const std::string& name) {
    if (isCapabilityName(name.c_str())) {
        return {};
    }
    return "--has: \"" + name + "\" is not a capability name the library reports";
}

bool processorHas(const std::string& name, const detail::Detail&) {
    return listHas(name.c_str());
}

void writeNameList(std::ostream&) {}

}  // namespace tarvix::info
