#include "names.h"

#include <ctype.h>
#include <stdio.h>

#include <algorithm>
#include <vector>

#include "amx.h"
#include "avx10.h"
#include "capability_names.h"
#include "feature_flags.h"
#include "report.h"

namespace tarvix::info {

std::string lowerCase(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

namespace {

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

// The features no single bit of the table names: the AVX10 versions leaf
// 0x24 counts, and the AMX data types of 0x1E.1.
struct DerivedName {
    std::string name;
    std::string where;
};

std::vector<DerivedName> derivedNames() {
    std::vector<DerivedName> names;
    const detail::Avx10Names versions = detail::everyAvx10VersionName();
    for (uint32_t index = 0; index < versions.count; ++index) {
        names.push_back({versions.names[index],
                         "00000024.0 EBX 7:0 >= " + std::to_string(index + 1)});
    }
    for (unsigned bit = 0; detail::amxDataTypeName(bit) != nullptr; ++bit) {
        char where[32];
        snprintf(where, sizeof where, "0000001E.1 EAX %u", bit);
        names.push_back({detail::amxDataTypeName(bit), where});
    }
    return names;
}

// Every name --has accepts, each once: the features, then the library's
// names that are no feature's.
std::vector<std::string> acceptedNames() {
    std::vector<std::string> names;
    for (const detail::FeatureBit& row : detail::featureBits()) {
        if (std::find(names.begin(), names.end(), row.name) == names.end()) {
            names.emplace_back(row.name);
        }
    }
    for (const DerivedName& derived : derivedNames()) {
        if (std::find(names.begin(), names.end(), derived.name) == names.end()) {
            names.emplace_back(derived.name);
        }
    }
    for (const LibraryName& library : libraryNames()) {
        if (std::find(names.begin(), names.end(), library.name) == names.end()) {
            names.emplace_back(library.name);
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

std::string nearestName(const std::string& name) {
    std::string nearest;
    size_t best = 0;
    for (const std::string& known : acceptedNames()) {
        const size_t distance = editDistance(name, known);
        if (nearest.empty() || distance < best) {
            nearest = known;
            best = distance;
        }
    }
    return nearest;
}

std::string location(uint32_t leaf, uint32_t subLeaf, const char* reg, unsigned bit) {
    char text[40];
    snprintf(text, sizeof text, "%08X.%u %s %u", static_cast<unsigned>(leaf), subLeaf, reg, bit);
    return text;
}

}  // namespace

std::string nameProblem(const std::string& name) {
    const std::string lower = lowerCase(name);
    const std::vector<DerivedName> derived = derivedNames();
    if (isCapabilityName(lower.c_str()) || detail::findFeature(lower) != nullptr ||
        std::any_of(derived.begin(), derived.end(),
                    [&lower](const DerivedName& known) { return known.name == lower; })) {
        return {};
    }
    return "--has: \"" + name + "\" is no name tarvix-info knows; did you mean \"" +
           nearestName(lower) + "\"? (tarvix-info --list-names lists them all)";
}

Answer processorHas(const std::string& name, const detail::Detail& detail) {
    const std::string lower = lowerCase(name);
    const bool present = isCapabilityName(lower.c_str())
                             ? listHas(lower.c_str())
                             : std::find(detail.features.begin(), detail.features.end(), lower) !=
                                   detail.features.end();
    if (!present) {
        return Answer::lacks;
    }
    return std::find(detail.osDisabled.begin(), detail.osDisabled.end(), lower) !=
                   detail.osDisabled.end()
               ? Answer::notUsable
               : Answer::has;
}

// NAME, where it is (leaf.sub-leaf register bit; a name two vendors put in
// different places has both, "; " between), and "library" when the
// library's list reports it ("-" when only the detail does).
void writeNameList(std::ostream& output) {
    const std::vector<LibraryName> library = libraryNames();
    const std::vector<DerivedName> derived = derivedNames();
    for (const std::string& name : acceptedNames()) {
        std::string where;
        for (const detail::FeatureBit& row : detail::featureBits()) {
            if (name == row.name) {
                where += (where.empty() ? "" : "; ") +
                         location(row.leaf, row.subLeaf, detail::registerName(row.reg), row.bit);
            }
        }
        for (const DerivedName& known : derived) {
            if (where.empty() && name == known.name) {
                where = known.where;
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
}

}  // namespace tarvix::info
