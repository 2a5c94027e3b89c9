// --diff A B: what each of two processors has that the other lacks, their
// levels, and where their records differ.
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "fleet.h"
#include "info.h"
#include "modes.h"
#include "report.h"
#include "tarvix.h"
#include "text_layout.h"

namespace tarvix::info {

namespace {

struct Compared {
    ProcessorFacts facts;
    // The library's record of it, as text and numbers.
    nlohmann::ordered_json record;
};

Compared compare(const Processor& processor) {
    playProcessor(processor, false);
    probeAfresh();
    // No clock is measured for either.
    nlohmann::ordered_json record = recordJson(lastProbe().record);
    record.erase("mhz");
    record.erase("ghz");
    Compared compared{factsOf(processor), std::move(record)};
    lib_shutdown();
    return compared;
}

// In the order --detail lists the one's features.
std::vector<std::string> onlyIn(const ProcessorFacts& one, const ProcessorFacts& other) {
    features::FeatureSet only = one.detail.features;
    only.subtract(other.detail.features);
    std::vector<std::string> names;
    detail::forEachListed(only, one.detail.vendor, [&names](features::Feature feature) {
        names.emplace_back(features::nameOf(feature));
    });
    return names;
}

nlohmann::ordered_json levelJson(detail::Level level) {
    const char* name = features::levelName(level);
    return name != nullptr ? nlohmann::ordered_json(name) : nlohmann::ordered_json(nullptr);
}

std::string levelText(detail::Level level) {
    const char* name = features::levelName(level);
    return name != nullptr ? name : "none (no long mode)";
}

// A binary built for one level runs on a processor of that level or above.
bool runsOn(detail::Level builtFor, detail::Level target) {
    return static_cast<int>(target) >= static_cast<int>(builtFor);
}

// Text as the report shows it: a dump's bytes never reach the terminal raw.
std::string shownValue(const nlohmann::ordered_json& value) {
    return value.is_string()
               ? "\"" + printable(codePointsAsBytes(value.get<std::string>()).c_str()) + "\""
               : value.dump();
}

}  // namespace

int runDiff(const Console& console, const Options& options) {
    Options both = options;
    both.loadPaths = options.diffPaths;
    std::vector<Compared> compared;
    std::vector<std::string> shown;
    const int status = forEachProcessor(console, both, true, [&](const Processor& processor) {
        compared.push_back(compare(processor));
        shown.push_back(processor.shown);
        return true;
    });
    if (status != done || compared.size() != 2) {
        return badInput;
    }

    const Compared& a = compared[0];
    const Compared& b = compared[1];
    const std::vector<std::string> onlyA = onlyIn(a.facts, b.facts);
    const std::vector<std::string> onlyB = onlyIn(b.facts, a.facts);
    const detail::Level levelA = a.facts.detail.level;
    const detail::Level levelB = b.facts.detail.level;
    nlohmann::ordered_json record = nlohmann::ordered_json::object();
    for (const auto& [field, value] : a.record.items()) {
        if (value != b.record[field]) {
            record[field] = {value, b.record[field]};
        }
    }
    if (options.json) {
        const nlohmann::ordered_json result = {
            {"a", bytesAsCodePoints(a.facts.source.c_str())},
            {"b", bytesAsCodePoints(b.facts.source.c_str())},
            {"onlyA", onlyA},
            {"onlyB", onlyB},
            {"levelA", levelJson(levelA)},
            {"levelB", levelJson(levelB)},
            {"aRunsOnB", runsOn(levelA, levelB)},
            {"bRunsOnA", runsOn(levelB, levelA)},
            {"record", record},
        };
        console.out << result.dump(-1, ' ', true) << '\n';
    } else {
        writeField(console.out, "a", shown[0]);
        writeField(console.out, "b", shown[1]);
        writeField(console.out, "only a", std::to_string(onlyA.size()));
        writeWrapped(console.out, onlyA, console.columns);
        writeField(console.out, "only b", std::to_string(onlyB.size()));
        writeWrapped(console.out, onlyB, console.columns);
        writeField(console.out, "level", "a " + levelText(levelA) + ", b " + levelText(levelB));
        writeField(console.out, "a's level on b", runsOn(levelA, levelB) ? "runs" : "does not run");
        writeField(console.out, "b's level on a", runsOn(levelB, levelA) ? "runs" : "does not run");
        if (record.empty()) {
            writeField(console.out, "record", "the same");
        }
        for (const auto& [field, values] : record.items()) {
            writeField(console.out, field.c_str(),
                       "a " + shownValue(values[0]) + ", b " + shownValue(values[1]));
        }
    }
    return onlyA.empty() && onlyB.empty() ? done : badInput;
}

}  // namespace tarvix::info
