// --baseline: what every processor read has in common, and what only some
// have. Memory grows with the features seen, not with the processors read
// (but for the sources --json lists in full).
#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "compiler_options.h"
#include "feature_flags.h"
#include "fleet.h"
#include "info.h"
#include "level.h"
#include "modes.h"
#include "text_layout.h"

namespace tarvix::info {

namespace {

// How many sources the readable output names for a partial feature.
constexpr size_t sourcesShown = 3;

struct Tally {
    size_t lacking = 0;
    // The first of them (all with --json), by their place in the order read.
    std::vector<size_t> lackingSources;
};

class Baseline {
public:
    explicit Baseline(bool everySource) : sourcesKept_(everySource ? SIZE_MAX : sourcesShown) {}

    void add(const ProcessorFacts& facts) {
        const size_t place = processors_;
        // The first few are named for every feature that appears later.
        if (place < sourcesKept_) {
            named_[place] = facts.source;
        }
        std::vector<std::string> features = facts.detail.features;
        std::sort(features.begin(), features.end());
        for (auto& [name, tally] : tallies_) {
            if (!holds(features, name)) {
                lack(tally, place, facts.source);
            }
        }
        for (const std::string& name : facts.detail.features) {
            if (tallies_.count(name) == 0) {
                // Every processor before this one lacked it.
                Tally& tally = tallies_[name];
                tally.lacking = place;
                for (size_t before = 0; before < place && before < sourcesKept_; ++before) {
                    tally.lackingSources.push_back(before);
                }
                order_.push_back(name);
            }
        }
        if (processors_ == 0 || static_cast<int>(facts.detail.level) < static_cast<int>(level_)) {
            level_ = facts.detail.level;
        }
        noLongMode_ += facts.detail.level == detail::Level::none ? 1 : 0;
        ++vendors_[facts.vendor];
        ++microarchitectures_[facts.detail.microarchitecture != nullptr
                                  ? facts.detail.microarchitecture
                                  : "unknown"];
        ++processors_;
    }

    // One JSON object, written as it is made: the lists of lacking sources
    // are the largest part, and only one feature's is held at a time.
    void writeJson(std::ostream& output) const {
        const char* level = levelName();
        const auto dumped = [](const nlohmann::ordered_json& value) {
            return value.dump(-1, ' ', true);
        };
        const nlohmann::ordered_json head = {
            {"processors", processors_},
            {"level", level != nullptr ? nlohmann::ordered_json(level) : nullptr},
            {"march", level != nullptr ? nlohmann::ordered_json(marchOption(level)) : nullptr},
            {"common", commonFeatures()},
            {"options", options()},
        };
        std::string opening = dumped(head);
        opening.pop_back();
        output << opening << ",\"partial\":[";
        const char* separator = "";
        for (const std::string& name : partialFeatures()) {
            const Tally& tally = tallies_.at(name);
            output << separator
                   << dumped({{"feature", name},
                              {"lacking", tally.lacking},
                              {"sources", sourcesAsJson(tally.lackingSources)}});
            separator = ",";
        }
        output << "],\"vendors\":" << dumped(asJsonText(vendors_))
               << ",\"microarchitectures\":" << dumped(microarchitectures_) << "}\n";
    }

    void write(std::ostream& output, int columns) const {
        writeField(output, "processors", std::to_string(processors_));
        if (processors_ == 0) {
            return;
        }
        const char* level = levelName();
        if (level != nullptr) {
            writeField(output, "x86-64 level", level);
            std::string line = marchOption(level);
            for (const std::string& option : options()) {
                line += " " + option;
            }
            writeField(output, "compiler options", line);
        } else if (processors_ > 0) {
            writeField(output, "x86-64 level",
                       "none: " + std::to_string(noLongMode_) + " of " +
                           std::to_string(processors_) + " lack long mode");
        }
        const std::vector<std::string> common = commonFeatures();
        writeField(output, "common features",
                   std::to_string(common.size()) + (level != nullptr ? " beyond the level" : ""));
        writeWrapped(output, common, columns);
        const std::vector<std::string> partial = partialFeatures();
        writeField(output, "partial features", std::to_string(partial.size()));
        // Features that the same processors lack come together: a fleet's
        // differences are few groups of many features.
        std::vector<std::pair<const Tally*, std::vector<std::string>>> groups;
        for (const std::string& name : partial) {
            const Tally& tally = tallies_.at(name);
            const auto same = std::find_if(groups.begin(), groups.end(), [&tally](const auto& group) {
                return group.first->lacking == tally.lacking &&
                       group.first->lackingSources == tally.lackingSources;
            });
            if (same != groups.end()) {
                same->second.push_back(name);
            } else {
                groups.push_back({&tally, {name}});
            }
        }
        for (const auto& [tally, names] : groups) {
            std::string lackedBy;
            for (size_t at = 0; at < tally->lackingSources.size() && at < sourcesShown; ++at) {
                lackedBy += (at > 0 ? ", " : "") + named_.at(tally->lackingSources[at]);
            }
            output << "  " << tally->lacking << " lack " << (names.size() == 1 ? "it" : "them")
                   << " (" << lackedBy << (tally->lacking > sourcesShown ? ", ..." : "")
                   << "):\n";
            writeWrapped(output, names, columns, "    ");
        }
        writeField(output, "vendors", counted(vendors_));
        writeField(output, "microarchitectures", counted(microarchitectures_));
    }

private:
    const char* levelName() const {
        return processors_ > 0 ? detail::levelName(level_) : nullptr;
    }

    // What the level already gives a compiler, and needs no option of its own.
    bool impliedByLevel(const std::string& name) const {
        const detail::Level listing = detail::levelListing(name);
        return listing != detail::Level::none &&
               static_cast<int>(listing) <= static_cast<int>(level_);
    }

    // The features seen, by leaf, register and bit as --detail lists them.
    std::vector<std::string> inTableOrder() const {
        std::vector<std::string> sorted = order_;
        const auto rank = [](const std::string& name) {
            return detail::findFeature(name) - detail::featureBits().begin();
        };
        std::stable_sort(sorted.begin(), sorted.end(),
                         [&rank](const std::string& left, const std::string& right) {
                             return rank(left) < rank(right);
                         });
        return sorted;
    }

    std::vector<std::string> commonFeatures() const {
        std::vector<std::string> common;
        for (const std::string& name : inTableOrder()) {
            if (tallies_.at(name).lacking == 0 && !impliedByLevel(name)) {
                common.push_back(name);
            }
        }
        return common;
    }

    std::vector<std::string> partialFeatures() const {
        std::vector<std::string> partial;
        for (const std::string& name : inTableOrder()) {
            if (tallies_.at(name).lacking > 0) {
                partial.push_back(name);
            }
        }
        return partial;
    }

    std::vector<std::string> options() const {
        std::vector<std::string> options;
        for (const std::string& name : commonFeatures()) {
            if (const char* option = compilerOption(name)) {
                options.emplace_back(option);
            }
        }
        return options;
    }

    std::vector<std::string> sourcesAsJson(const std::vector<size_t>& places) const {
        std::vector<std::string> converted;
        for (const size_t place : places) {
            converted.push_back(bytesAsCodePoints(named_.at(place).c_str()));
        }
        return converted;
    }

    static std::map<std::string, size_t> asJsonText(const std::map<std::string, size_t>& counts) {
        std::map<std::string, size_t> converted;
        for (const auto& [text, count] : counts) {
            converted[bytesAsCodePoints(text.c_str())] = count;
        }
        return converted;
    }

    static std::string counted(const std::map<std::string, size_t>& counts) {
        std::string text;
        for (const auto& [name, count] : counts) {
            text += (text.empty() ? "" : ", ") + printable(name.c_str()) + " " +
                    std::to_string(count);
        }
        return text;
    }

    void lack(Tally& tally, size_t place, const std::string& source) {
        if (tally.lackingSources.size() < sourcesKept_) {
            tally.lackingSources.push_back(place);
            named_.emplace(place, source);
        }
        ++tally.lacking;
    }

    const size_t sourcesKept_;
    size_t processors_ = 0;
    size_t noLongMode_ = 0;
    detail::Level level_ = detail::Level::none;
    std::map<std::string, Tally> tallies_;
    std::vector<std::string> order_;
    // The sources some tally names, by their place in the order read.
    std::map<size_t, std::string> named_;
    std::map<std::string, size_t> vendors_;
    std::map<std::string, size_t> microarchitectures_;
};

}  // namespace

int runBaseline(const Console& console, const Options& options) {
    Baseline baseline(options.json);
    const int status = forEachProcessor(console, options, true, [&](const Processor& processor) {
        baseline.add(factsOf(processor));
        return true;
    });
    if (options.json) {
        baseline.writeJson(console.out);
    } else {
        baseline.write(console.out, console.columns);
    }
    return status;
}

}  // namespace tarvix::info
