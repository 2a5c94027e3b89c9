// The known word nearest a mistyped one, for "did you mean" in messages.
#pragma once

#include <string>
#include <vector>

namespace tarvix::info {

// The known word nearest to an unknown one: among those that begin with it
// or that it begins with, if any ("avx512" is near "avx512f"), else among
// all; then by edit distance (insertions, deletions, substitutions), the
// first of equals; with that distance. Empty for no words.
struct Nearest {
    std::string word;
    size_t edits = 0;
};
Nearest nearestWord(const std::string& word, const std::vector<std::string>& known);

}  // namespace tarvix::info
