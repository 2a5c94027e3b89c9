#include "caches.h"

namespace tarvix::detail {

std::vector<Cache> decodeCaches(const RecordedProcessor&) {
    return {};
}

}  // namespace tarvix::detail
