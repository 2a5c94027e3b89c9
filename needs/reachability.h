// Which nodes of a graph its roots reach along its links.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <utility>
#include <vector>

namespace tarvix::needs {

// Of count nodes, 1 for each that the roots reach along the links (from, to).
std::vector<uint8_t> reachedUnits(size_t count, const std::vector<uint32_t>& roots,
                                  const std::vector<std::pair<uint32_t, uint32_t>>& links);

}  // namespace tarvix::needs
