// The known word nearest a mistyped one, for "did you mean" in messages.
#pragma once

#include <string>
#include <vector>

namespace tarvix::info {

// The word of known fewest edits (insertions, deletions, substitutions) away
// from word, the first of equals; with the edit count. Empty for no words.
struct Nearest {
    std::string word;
    size_t edits = 0;
};
Nearest nearestWord(const std::string& word, const std::vector<std::string>& known);

}  // namespace tarvix::info
