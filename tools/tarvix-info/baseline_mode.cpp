// --baseline: what every processor read has in common, and what only some
// have, written as text or as JSON from the tally.
#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "baseline_tally.h"
#include "compiler_choice.h"
#include "compiler_on_path.h"
#include "info.h"
#include "modes.h"
#include "text_layout.h"

namespace tarvix::info {

namespace {

using features::Feature;
using features::FeatureSet;

class BaselineWriter {
public:
    BaselineWriter(const BaselineTally& tally, const Compiler& compiler)
        : tally_(tally), compiler_(compiler) {}

    // One JSON object, written as it is made: the lists of lacking sources
    // are the largest part, and only one feature's is held at a time.
    void writeJson(std::ostream& output) const {
        const char* level = levelName();
        const auto dumped = [](const nlohmann::ordered_json& value) {
            return value.dump(-1, ' ', true);
        };
        const CompilerChoice choice = compilerChoice();
        const auto orNull = [level](const std::string& text) {
            return level != nullptr && !text.empty() ? nlohmann::ordered_json(text) : nullptr;
        };
        const nlohmann::ordered_json head = {
            {"processors", tally_.processors()},
            {"level", level != nullptr ? nlohmann::ordered_json(level) : nullptr},
            {"compiler",
             {{"name", compilerKindName(compiler_.kind)},
              {"version", versionText(compiler_.version)},
              {"readFrom", compiler_.readFrom.empty() ? nullptr : nlohmann::ordered_json(compiler_.readFrom)},
              {"assumed", compiler_.assumed}}},
            {"march", orNull(choice.march)},
            {"marchAdds", names(choice.marchAdds)},
            {"mtune", orNull(choice.mtune)},
            {"common", names(commonBeyondLevel())},
            {"options", choice.options},
            {"withoutOption", names(choice.withoutOption)},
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
            writeField(output, "compiler", compilerText());
            const CompilerChoice choice = compilerChoice();
            std::string line = choice.march;
            if (!choice.mtune.empty()) {
                line += " " + choice.mtune;
            }
            for (const std::string& option : choice.options) {
                line += " " + option;
            }
            writeField(output, "compiler options", line);
            if (!choice.marchAdds.empty()) {
                writeField(output, "-march adds", std::to_string(choice.marchAdds.count()) +
                                                      " beyond " + level + ":");
                writeWrapped(output, names(choice.marchAdds), columns);
            }
            if (!choice.withoutOption.empty()) {
                writeField(output, "without option",
                           std::to_string(choice.withoutOption.count()) + " in " +
                               compilerTitle(compiler_.kind) + " " + versionText(compiler_.version) + ":");
                writeWrapped(output, names(choice.withoutOption), columns);
            }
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

    // The known microarchitecture most processors have; the first by name
    // of those most have.
    std::string mostCommonMicroarchitecture() const {
        std::string most;
        size_t count = 0;
        for (const auto& [name, processors] : tally_.microarchitectures()) {
            if (name != BaselineTally::unknownMicroarchitecture && processors > count) {
                most = name;
                count = processors;
            }
        }
        return most;
    }

    CompilerChoice compilerChoice() const {
        if (levelName() == nullptr) {
            return {};
        }
        return chooseFor(compiler_, tally_.level(), tally_.common(), commonBeyondLevel(),
                         mostCommonMicroarchitecture());
    }

    std::string compilerText() const {
        std::string text = std::string(compilerTitle(compiler_.kind)) + " " +
                           versionText(compiler_.version);
        if (compiler_.assumed) {
            return text + " (no " + (compiler_.kind == CompilerKind::gcc ? "cc, gcc" : "clang") +
                   " on PATH: the newest the tables cover)";
        }
        if (!(oldestCovered(compiler_.kind) <= compiler_.version)) {
            text += " (older than the tables cover: " + versionText(oldestCovered(compiler_.kind)) +
                    " and later)";
        }
        return compiler_.readFrom.empty() ? text : text + " (" + compiler_.readFrom + " on PATH)";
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
    const Compiler compiler_;
};

}  // namespace

int runBaseline(const Console& console, const Options& options) {
    BaselineTally tally(options.json);
    const int status = forEachProcessor(console, options, true, [&](const Processor& processor) {
        tally.add(factsOf(processor));
        return true;
    });
    const BaselineWriter writer(tally, compilerFor(options.compiler, options.compilerVersion));
    if (options.json) {
        writer.writeJson(console.out);
    } else {
        writer.write(console.out, console.columns);
    }
    return status;
}

}  // namespace tarvix::info
