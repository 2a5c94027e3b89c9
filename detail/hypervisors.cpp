#include "hypervisors.h"

namespace tarvix::detail {

std::vector<Hypervisor> decodeHypervisors(const RecordedProcessor&) {
    return {};
}

}  // namespace tarvix::detail
