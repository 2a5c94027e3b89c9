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
#include "text_layout.h"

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

// Another name --has takes: one of the catalogue's aliases (of one
// feature), one of its derived names (set by either of two), or a version
// that a field of a leaf states.
struct OtherName {
    enum class Kind { alias, derived, versioned } kind;
    std::string name;
    const char* standsFor;  // the feature; derived: the one; versioned: the gate
    const char* orElse;     // derived: the other
    std::string field;      // versioned: where the version is, and the least
};

std::vector<OtherName> otherNames() {
    std::vector<OtherName> names;
    features::forEachAlias([&names](const features::Alias& alias) {
        names.push_back({OtherName::Kind::alias, std::string(alias.name, alias.length),
                         features::nameOf(alias.feature), nullptr, {}});
    });
    for (size_t at = 0; at < features::featureCount; ++at) {
        const features::FeatureEntry& entry = features::entryOf(static_cast<features::Feature>(at));
        if (entry.source == features::NameSource::derived) {
            names.push_back({OtherName::Kind::derived, entry.name, features::nameOf(entry.either),
                             features::nameOf(entry.other), {}});
        }
    }
    for (const features::VersionedFeature& version : features::versionedFeatures()) {
        char field[48];
        snprintf(field, sizeof field, "%08X.%u %s %u:%u >= %u", static_cast<unsigned>(version.leaf),
                 static_cast<unsigned>(version.subLeaf), detail::registerName(version.reg),
                 version.lowBit + version.width - 1u, static_cast<unsigned>(version.lowBit),
                 static_cast<unsigned>(version.atLeast));
        names.push_back({OtherName::Kind::versioned, features::nameOf(version.feature),
                         features::nameOf(version.gate), nullptr, field});
    }
    return names;
}

// The known name nearest to an unknown one, its aliases and derived names
// among them.
std::string nearestName(const std::string& name) {
    std::vector<std::string> known = acceptedNames();
    for (const OtherName& other : otherNames()) {
        known.push_back(other.name);
    }
    return nearestWord(name, known).word;
}

// The feature --has asks about by a name of the catalogue (or an alias).
bool catalogueFeature(const std::string& name, features::Feature& feature) {
    return features::featureNamed(name.c_str(), feature) &&
           features::entryOf(feature).source != features::NameSource::unreported;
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
        for (const features::FeatureBit& bit : features::featureBits()) {
            if (name == features::nameOf(bit.feature)) {
                entry.where.push_back({bit.leaf, bit.subLeaf, detail::registerName(bit.reg), bit.bit});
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
    features::Feature feature;
    if (isCapabilityName(lower.c_str()) || catalogueFeature(lower, feature)) {
        return {};
    }
    return "--has: \"" + name + "\" is no name tarvix-info knows; did you mean \"" +
           nearestName(lower) + "\"? (tarvix-info --list-names lists them all)";
}

Answer processorHas(const std::string& name, const Probed& probed, const detail::Detail& detail) {
    const std::string lower = lowerCase(name);
    features::Feature feature;
    const bool inCatalogue = catalogueFeature(lower, feature);
    const bool present = isCapabilityName(lower.c_str())
                             ? listHas(probed.list, lower.c_str())
                             : inCatalogue && features::withDerived(detail.features).has(feature);
    if (!present) {
        return Answer::lacks;
    }
    return inCatalogue && detail.osDisabled.has(feature) ? Answer::notUsable : Answer::has;
}

std::string whyNotUsable(const std::string& name, const detail::Detail& detail) {
    features::Feature feature;
    if (!catalogueFeature(lowerCase(name), feature) || !detail.osDisabled.has(feature)) {
        return {};
    }
    if (!detail.state.known) {
        return "the operating system has not enabled XSAVE (OSXSAVE clear)";
    }
    return "the operating system does not enable its registers (XCR0 " +
           hexQuadWord(detail.state.xcr0) + " lacks " +
           hexQuadWord(features::entryOf(feature).states & ~detail.state.xcr0) + ")";
}

// NAME, where it is (leaf.sub-leaf register bit; a name two vendors put in
// different places has both, "; " between), and "library" when the
// library's list reports it ("-" when only the detail does); then each
// other name with what it stands for.
void writeNameList(std::ostream& output) {
    for (const NameEntry& entry : nameEntries()) {
        std::string where;
        for (const Location& at : entry.where) {
            where += (where.empty() ? "" : "; ") + locationText(at);
        }
        output << entry.name << '\t' << (where.empty() ? "by family and model" : where) << '\t'
               << (entry.library ? "library" : "-") << '\n';
    }
    for (const OtherName& other : otherNames()) {
        output << other.name << '\t';
        switch (other.kind) {
            case OtherName::Kind::alias:
                output << "alias of " << other.standsFor;
                break;
            case OtherName::Kind::derived:
                output << other.standsFor << " or " << other.orElse;
                break;
            case OtherName::Kind::versioned:
                output << other.field << ", with " << other.standsFor;
                break;
        }
        output << "\t-\n";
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
    nlohmann::ordered_json aliases = nlohmann::ordered_json::array();
    nlohmann::ordered_json derived = nlohmann::ordered_json::array();
    nlohmann::ordered_json versioned = nlohmann::ordered_json::array();
    for (const OtherName& other : otherNames()) {
        switch (other.kind) {
            case OtherName::Kind::alias:
                aliases.push_back({{"alias", other.name}, {"name", other.standsFor}});
                break;
            case OtherName::Kind::derived:
                derived.push_back({{"name", other.name}, {"either", {other.standsFor, other.orElse}}});
                break;
            case OtherName::Kind::versioned:
                versioned.push_back({{"name", other.name}, {"field", other.field}, {"with", other.standsFor}});
                break;
        }
    }
    const nlohmann::ordered_json list = {
        {"names", names}, {"aliases", aliases}, {"derived", derived}, {"versioned", versioned}};
    output << list.dump() << '\n';
}

}  // namespace tarvix::info
