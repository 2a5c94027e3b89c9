/*
 * Scans the known words once, scoring a candidate by prefix match and then by an edit distance
 * that keeps two rows of the table instead of all of it, and holds the best so far, so the list's
 * order settles ties.
 */
#include "nearest.h"

#include <algorithm>

namespace tarvix::info {

namespace {

size_t editDistance(const std::string& from, const std::string& to) {
    std::vector<size_t> previous(to.size() + 1);
    std::vector<size_t> current(to.size() + 1);
    for (size_t j = 0; j <= to.size(); ++j) {
        previous[j] = j;
    }
    for (size_t i = 1; i <= from.size(); ++i) {
        current[0] = i;
        for (size_t j = 1; j <= to.size(); ++j) {
            // For "sse3" against "sse4" the last letters differ, so the diagonal's 0 becomes 1,
            // the final distance.
            const size_t substitution = previous[j - 1] + (from[i - 1] == to[j - 1] ? 0 : 1);
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, substitution});
        }
        std::swap(previous, current);
    }
    return previous[to.size()];
}

bool startsWith(const std::string& text, const std::string& start) {
    return text.compare(0, start.size(), start) == 0;
}

}  // namespace

Nearest nearestWord(const std::string& word, const std::vector<std::string>& known) {
    Nearest nearest;
    bool nearestShares = false;
    for (const std::string& candidate : known) {
        const bool shares = startsWith(candidate, word) || startsWith(word, candidate);
        const size_t edits = editDistance(word, candidate);
        // A candidate without a shared prefix cannot displace one that has it, however few edits
        // it needs.
        if (nearest.word.empty() || (shares && !nearestShares) ||
            (shares == nearestShares && edits < nearest.edits)) {
            nearest = {candidate, edits};
            nearestShares = shares;
        }
    }
    return nearest;
}

}  // namespace tarvix::info
