#include "names.h"

#include <ctype.h>
#include <stdio.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <vector>

#include "capability_names.h"
#include "feature_flags.h"
#include "nearest.h"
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
    for (const detail::FeatureBit& row : detail::featureBits()) {
        if (std::find(names.begin(), names.end(), row.name) == names.end()) {
            names.emplace_back(row.name);
        }
    }
    for (const LibraryName& library : libraryNames()) {
        if (std::find(names.begin(), names.end(), library.name) == names.end()) {
            names.emplace_back(library.name);
        }
    }
    return names;
}

// One place a name's bit is in.
struct Location {
    uint32_t leaf;
    uint32_t subLeaf;
    const char* reg;
    unsigned bit;
};

// A name --has accepts, every place its bit is in (a name two vendors put in
// different places has both; none for the vendor extras, found by family
// and model), and whether the library's list reports it.
struct NameEntry {
    std::string name;
    std::vector<Location> where;
    bool library;
};

std::vector<NameEntry> nameEntries() {
    const std::vector<LibraryName> library = libraryNames();
    std::vector<NameEntry> entries;
    for (const std::string& name : acceptedNames()) {
        NameEntry entry{name, {}, false};
        for (const detail::FeatureBit& row : detail::featureBits()) {
            if (name == row.name) {
                entry.where.push_back(
                    {row.leaf, row.subLeaf, detail::registerName(row.reg), row.bit});
            }
        }
        const auto listed = std::find_if(library.begin(), library.end(),
                                         [&name](const LibraryName& named) { return name == named.name; });
        entry.library = listed != library.end();
        if (entry.where.empty() && entry.library && listed->reg != nullptr) {
            entry.where.push_back({listed->leaf, 0, listed->reg, static_cast<unsigned>(listed->bit)});
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::string locationText(const Location& at) {
    char text[40];
    snprintf(text, sizeof text, "%08X.%u %s %u", static_cast<unsigned>(at.leaf), at.subLeaf,
             at.reg, at.bit);
    return text;
}

}  // namespace

std::string nameProblem(const std::string& name) {
    const std::string lower = lowerCase(name);
    if (isCapabilityName(lower.c_str()) || detail::findFeature(lower) != nullptr) {
        return {};
    }
    return "--has: \"" + name + "\" is no name tarvix-info knows; did you mean \"" +
           nearestWord(lower, acceptedNames()).word + "\"? (tarvix-info --list-names lists them all)";
}

bool processorHas(const std::string& name, const detail::Detail& detail) {
    const std::string lower = lowerCase(name);
    if (isCapabilityName(lower.c_str())) {
        return listHas(lower.c_str());
    }
    return std::find(detail.features.begin(), detail.features.end(), lower) !=
           detail.features.end();
}

// NAME, where it is (leaf.sub-leaf register bit, "; " between two places),
// and "library" when the library's list reports it ("-" when only the detail
// does).
void writeNameList(std::ostream& output) {
    for (const NameEntry& entry : nameEntries()) {
        std::string where;
        for (const Location& at : entry.where) {
            where += (where.empty() ? "" : "; ") + locationText(at);
        }
        output << entry.name << '\t' << (where.empty() ? "by family and model" : where) << '\t'
               << (entry.library ? "library" : "-") << '\n';
    }
}

void writeNameListJson(std::ostream& output) {
    nlohmann::ordered_json names = nlohmann::ordered_json::array();
    for (const NameEntry& entry : nameEntries()) {
        nlohmann::ordered_json where = nlohmann::ordered_json::array();
        for (const Location& at : entry.where) {
            where.push_back({{"leaf", at.leaf},
                             {"subLeaf", at.subLeaf},
                             {"register", lowerCase(at.reg)},
                             {"bit", at.bit}});
        }
        names.push_back({{"name", entry.name}, {"where", where}, {"library", entry.library}});
    }
    const nlohmann::ordered_json list = {{"names", names},
                                         {"aliases", nlohmann::ordered_json::array()}};
    output << list.dump() << '\n';
}

}  // namespace tarvix::info
