#include "topology.h"

namespace tarvix::detail {

Topology decodeTopology(const RecordedProcessor&) {
    return {};
}

}  // namespace tarvix::detail
