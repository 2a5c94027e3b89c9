// --baseline: what every processor read has in common, and what only some
// have, written as text or as JSON from the tally.
#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "baseline_tally.h"
#include "compiler_options.h"
#include "info.h"
#include "modes.h"
#include "text_layout.h"

namespace tarvix::info {

namespace {

using features::Feature;
using features::FeatureSet;

class BaselineWriter {
public:
    explicit BaselineWriter(const BaselineTally& tally) : tally_(tally) {}

    // One JSON object, written as it is made: the lists of lacking sources
    // are the largest part, and only one feature's is held at a time.
    void writeJson(std::ostream& output) const {
        const char* level = levelName();
        const auto dumped = [](const nlohmann::ordered_json& value) {
            return value.dump(-1, ' ', true);
        };
        const nlohmann::ordered_json head = {
            {"processors", tally_.processors()},
            {"level", level != nullptr ? nlohmann::ordered_json(level) : nullptr},
            {"march", level != nullptr ? nlohmann::ordered_json(marchOption(level)) : nullptr},
            {"common", names(commonBeyondLevel())},
            {"options", options()},
        };
        std::string opening = dumped(head);
        opening.pop_back();
        output << opening << ",\"partial\":[";
        const char* separator = "";
        for (const Feature feature : tally_.partial()) {
            const BaselineTally::Lacking& lacking = tally_.lacking(feature);
            output << separator
                   << dumped({{"feature", features::nameOf(feature)},
                              {"lacking", lacking.count},
                              {"sources", sourcesAsJson(lacking.sources)}});
            separator = ",";
        }
        output << "],\"vendors\":" << dumped(asJsonText(tally_.vendors()))
               << ",\"microarchitectures\":" << dumped(tally_.microarchitectures()) << "}\n";
    }

    void write(std::ostream& output, int columns) const {
        const size_t processors = tally_.processors();
        writeField(output, "processors", std::to_string(processors));
        if (processors == 0) {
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
        } else {
            writeField(output, "x86-64 level",
                       "none: " + std::to_string(tally_.lackingLongMode()) + " of " +
                           std::to_string(processors) + " lack long mode");
        }
        const std::vector<std::string> common = names(commonBeyondLevel());
        writeField(output, "common features",
                   std::to_string(common.size()) + (level != nullptr ? " beyond the level" : ""));
        writeWrapped(output, common, columns);
        const FeatureSet partial = tally_.partial();
        writeField(output, "partial features", std::to_string(partial.count()));
        // Features that the same processors lack come together: a fleet's
        // differences are few groups of many features.
        std::vector<std::pair<const BaselineTally::Lacking*, std::vector<std::string>>> groups;
        for (const Feature feature : partial) {
            const BaselineTally::Lacking& lacking = tally_.lacking(feature);
            const auto same = std::find_if(groups.begin(), groups.end(), [&lacking](const auto& group) {
                return group.first->count == lacking.count &&
                       group.first->sources == lacking.sources;
            });
            if (same != groups.end()) {
                same->second.emplace_back(features::nameOf(feature));
            } else {
                groups.push_back({&lacking, {features::nameOf(feature)}});
            }
        }
        constexpr size_t shown = BaselineTally::sourcesShown;
        for (const auto& [lacking, names] : groups) {
            std::string lackedBy;
            for (size_t at = 0; at < lacking->sources.size() && at < shown; ++at) {
                lackedBy += (at > 0 ? ", " : "") + tally_.source(lacking->sources[at]);
            }
            output << "  " << lacking->count << " lack " << (names.size() == 1 ? "it" : "them")
                   << " (" << lackedBy << (lacking->count > shown ? ", ..." : "") << "):\n";
            writeWrapped(output, names, columns, "    ");
        }
        writeField(output, "vendors", counted(tally_.vendors()));
        writeField(output, "microarchitectures", counted(tally_.microarchitectures()));
    }

private:
    const char* levelName() const {
        return tally_.processors() > 0 ? features::levelName(tally_.level()) : nullptr;
    }

    // The common features a compiler needs an option for beyond the level,
    // which already gives it those it lists and those below.
    FeatureSet commonBeyondLevel() const {
        FeatureSet common = tally_.common();
        for (const features::Level level : {features::Level::baseline, features::Level::v2,
                                            features::Level::v3, features::Level::v4}) {
            if (static_cast<int>(level) <= static_cast<int>(tally_.level())) {
                common.subtract(features::levelFeatures(level));
            }
        }
        return common;
    }

    static std::vector<std::string> names(const FeatureSet& set) {
        std::vector<std::string> names;
        for (const Feature feature : set) {
            names.emplace_back(features::nameOf(feature));
        }
        return names;
    }

    std::vector<std::string> options() const {
        std::vector<std::string> options;
        for (const Feature feature : commonBeyondLevel()) {
            if (const char* option = compilerOption(feature)) {
                options.emplace_back(option);
            }
        }
        return options;
    }

    std::vector<std::string> sourcesAsJson(const std::vector<size_t>& places) const {
        std::vector<std::string> converted;
        for (const size_t place : places) {
            converted.push_back(bytesAsCodePoints(tally_.source(place).c_str()));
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

    const BaselineTally& tally_;
};

}  // namespace

int runBaseline(const Console& console, const Options& options) {
    BaselineTally tally(options.json);
    const int status = forEachProcessor(console, options, true, [&](const Processor& processor) {
        tally.add(factsOf(processor));
        return true;
    });
    const BaselineWriter writer(tally);
    if (options.json) {
        writer.writeJson(console.out);
    } else {
        writer.write(console.out, console.columns);
    }
    if (tally.processors() == 0 && status == done) {
        // An empty list is no fleet: a baseline of nothing would read as one.
        return fail(console, "no processor to take a baseline of");
    }
    return status;
}

}  // namespace tarvix::info
