// The cache hierarchy, from the best leaf the processor has for it.
#pragma once

#include <vector>

#include "detail.h"

namespace tarvix::detail {

// Every level described, by level, data before instruction; a shared cache
// once, at the size its leaf gives.
std::vector<Cache> decodeCaches(const RecordedProcessor& processor);

// Whether two descriptions are of one cache: every field alike.
bool sameCache(const Cache& left, const Cache& right);

}  // namespace tarvix::detail
