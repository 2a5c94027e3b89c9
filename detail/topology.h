// Threads, cores and logical processors of the package the recording ran on.
#pragma once

#include "detail.h"

namespace tarvix::detail {

Topology decodeTopology(const RecordedProcessor& processor);

}  // namespace tarvix::detail
