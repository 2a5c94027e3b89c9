#include "reachability.h"

#include <algorithm>

namespace tarvix::needs {

std::vector<uint8_t> reachedUnits(size_t count, const std::vector<uint32_t>& roots,
                                  const std::vector<std::pair<uint32_t, uint32_t>>& links) {
    std::vector<std::pair<uint32_t, uint32_t>> sorted = links;
    std::sort(sorted.begin(), sorted.end());
    std::vector<uint8_t> reached(count, 0);
    std::vector<uint32_t> work;
    for (const uint32_t root : roots) {
        if (root < count && !reached[root]) {
            reached[root] = 1;
            work.push_back(root);
        }
    }
    while (!work.empty()) {
        const uint32_t node = work.back();
        work.pop_back();
        auto it = std::lower_bound(sorted.begin(), sorted.end(), std::make_pair(node, uint32_t{0}));
        for (; it != sorted.end() && it->first == node; ++it) {
            if (it->second < count && !reached[it->second]) {
                reached[it->second] = 1;
                work.push_back(it->second);
            }
        }
    }
    return reached;
}

}  // namespace tarvix::needs
