#include "names.h"

#include <ctype.h>
#include <stdio.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "capability_names.h"
#include "feature_flags.h"
#include "report.h"

namespace tarvix::info {

namespace {

std::string lowerCase(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// Where the library finds each name of its list.
struct LibraryName {
    const char* name;
    uint32_t leaf;
    const char* reg;  // null for the family 5 vendor extras, found by model
    int32_t bit;
};

// The words of registers first, then the vendor extras.
std::vector<LibraryName> libraryNames() {
    std::vector<LibraryName> names;
    for (const bool extras : {false, true}) {
        for (const FeatureWord& word : featureWords) {
            if ((word.registerName == nullptr) != extras) {
                continue;
            }
            for (const FlagName* row = word.names; row->bit >= 0; ++row) {
                names.push_back({row->name, word.leaf, word.registerName, extras ? -1 : row->bit});
            }
        }
    }
    return names;
}

// Every name --has accepts, each once: the features, then the library's
// names that are no feature's.
std::vector<std::string> acceptedNames() {
    std::vector<std::string> names;
    for (const features::FeatureBit& bit : features::featureBits()) {
        if (features::entryOf(bit.feature).bit == &bit) {
            names.emplace_back(features::nameOf(bit.feature));
        }
    }
    for (const LibraryName& library : libraryNames()) {
        if (std::find(names.begin(), names.end(), library.name) == names.end()) {
            names.emplace_back(library.name);
        }
    }
    return names;
}

// The other names --has takes: the catalogue's aliases and its derived
// names, each with what it stands for.
std::vector<std::pair<std::string, std::string>> otherNames() {
    std::vector<std::pair<std::string, std::string>> names;
    features::forEachAlias([&names](const features::Alias& alias) {
        names.emplace_back(std::string(alias.name, alias.length),
                           std::string("alias of ") + features::nameOf(alias.feature));
    });
    for (size_t at = 0; at < features::featureCount; ++at) {
        const features::FeatureEntry& entry = features::entryOf(static_cast<features::Feature>(at));
        if (entry.source == features::NameSource::derived) {
            names.emplace_back(entry.name, std::string(features::nameOf(entry.either)) + " or " +
                                               features::nameOf(entry.other));
        }
    }
    return names;
}

size_t editDistance(const std::string& from, const std::string& to) {
    std::vector<size_t> previous(to.size() + 1);
    std::vector<size_t> current(to.size() + 1);
    for (size_t j = 0; j <= to.size(); ++j) {
        previous[j] = j;
    }
    for (size_t i = 1; i <= from.size(); ++i) {
        current[0] = i;
        for (size_t j = 1; j <= to.size(); ++j) {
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

// The known name nearest to an unknown one: among those that begin with it
// or that it begins with, if any ("avx512" is near "avx512f"), else among
// all; then by edit distance.
std::string nearestName(const std::string& name) {
    std::vector<std::string> known = acceptedNames();
    for (const auto& [other, meaning] : otherNames()) {
        known.push_back(other);
    }
    std::string nearest;
    bool nearestShares = false;
    size_t best = 0;
    for (const std::string& candidate : known) {
        const bool shares = startsWith(candidate, name) || startsWith(name, candidate);
        const size_t distance = editDistance(name, candidate);
        if (nearest.empty() || (shares && !nearestShares) ||
            (shares == nearestShares && distance < best)) {
            nearest = candidate;
            nearestShares = shares;
            best = distance;
        }
    }
    return nearest;
}

// The feature --has asks about by a name of the catalogue (or an alias).
bool catalogueFeature(const std::string& name, features::Feature& feature) {
    return features::featureNamed(name.c_str(), feature) &&
           features::entryOf(feature).source != features::NameSource::unreported;
}

std::string location(uint32_t leaf, uint32_t subLeaf, const char* reg, unsigned bit) {
    char text[40];
    snprintf(text, sizeof text, "%08X.%u %s %u", static_cast<unsigned>(leaf), subLeaf, reg, bit);
    return text;
}

}  // namespace

std::string nameProblem(const std::string& name) {
    const std::string lower = lowerCase(name);
    features::Feature feature;
    if (isCapabilityName(lower.c_str()) || catalogueFeature(lower, feature)) {
        return {};
    }
    return "--has: \"" + name + "\" is no name tarvix-info knows; did you mean \"" +
           nearestName(lower) + "\"? (tarvix-info --list-names lists them all)";
}

bool processorHas(const std::string& name, const Probed& probed, const detail::Detail& detail) {
    const std::string lower = lowerCase(name);
    if (isCapabilityName(lower.c_str())) {
        return listHas(probed.list, lower.c_str());
    }
    features::Feature feature;
    return catalogueFeature(lower, feature) && features::withDerived(detail.features).has(feature);
}

// NAME, where it is (leaf.sub-leaf register bit; a name two vendors put in
// different places has both, "; " between), and "library" when the
// library's list reports it ("-" when only the detail does); then each
// other name with what it stands for.
void writeNameList(std::ostream& output) {
    const std::vector<LibraryName> library = libraryNames();
    for (const std::string& name : acceptedNames()) {
        std::string where;
        for (const features::FeatureBit& bit : features::featureBits()) {
            if (name == features::nameOf(bit.feature)) {
                where += (where.empty() ? "" : "; ") +
                         location(bit.leaf, bit.subLeaf, detail::registerName(bit.reg), bit.bit);
            }
        }
        const auto listed = std::find_if(library.begin(), library.end(),
                                         [&name](const LibraryName& entry) { return name == entry.name; });
        if (where.empty() && listed != library.end()) {
            where = listed->reg != nullptr
                        ? location(listed->leaf, 0, listed->reg, static_cast<unsigned>(listed->bit))
                        : "by family and model";
        }
        output << name << '\t' << where << '\t' << (listed != library.end() ? "library" : "-")
               << '\n';
    }
    for (const auto& [name, meaning] : otherNames()) {
        output << name << '\t' << meaning << "\t-\n";
    }
}

}  // namespace tarvix::info
