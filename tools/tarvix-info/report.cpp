#include "report.h"

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "capability_word.h"
#include "tarvix.h"
#include "text_layout.h"

namespace tarvix::info {

namespace {

constexpr const char* timestampCounterName = "tsc";

std::string format(const char* pattern, double value) {
    char text[64];
    snprintf(text, sizeof text, pattern, value);
    return text;
}

// The hex of the register bits, so that a signed field shows its word.
std::string decimalAndHex(int64_t value) {
    char text[64];
    snprintf(text, sizeof text, "%lld (0x%X)", static_cast<long long>(value),
             static_cast<unsigned>(static_cast<uint32_t>(value)));
    return text;
}

std::string clockRate(const Probed& probed, ClockSource clock) {
    if (clock == ClockSource::recordedDump) {
        return "not measured for a recorded dump";
    }
    if (clock == ClockSource::notMeasured) {
        return "not measured (--no-clock)";
    }
    if (probed.record.mhz == 0.0 && !listHas(probed.list, timestampCounterName)) {
        return "not measured: no time-stamp counter";
    }
    std::string rate = format("%.2f MHz", probed.record.mhz);
    if (probed.record.ghz != 0.0) {
        rate += format(" (%.2f GHz)", probed.record.ghz);
    }
    return rate;
}

std::vector<std::string> capabilityNames(const ProcCap* list) {
    std::vector<std::string> names;
    for (const ProcCap* entry = list; entry != nullptr; entry = entry->next) {
        names.emplace_back(entry->name);
    }
    return names;
}

}  // namespace

bool listHas(const ProcCap* list, const char* name) {
    for (const ProcCap* entry = list; entry != nullptr; entry = entry->next) {
        if (strcmp(entry->name, name) == 0) {
            return true;
        }
    }
    return false;
}

void writeReport(std::ostream& output, const Probed& probed, ClockSource clock, int columns) {
    const ProcInfoRec& record = probed.record;
    writeField(output, "vendor", printable(record.vendor));
    writeField(output, "name",
               record.modelName != nullptr ? printable(record.modelName) : "(none)");
    writeField(output, "brand string",
               record.brandString[0] != '\0' ? '"' + printable(record.brandString) + '"'
                                               : "(none)");
    writeField(output, "family", decimalAndHex(record.family));
    writeField(output, "model", decimalAndHex(record.model));
    writeField(output, "stepping", decimalAndHex(record.stepping));
    writeField(output, "highest leaf", decimalAndHex(record.maxLeaf));
    writeField(output, "highest ext. leaf", hexWord(record.maxExtLeaf));
    writeField(output, "ext. features",
               "EDX " + hexWord(record.extFeaturesEdx) + "  ECX " + hexWord(record.extFeaturesEcx));
    writeField(output, "clock rate", clockRate(probed, clock));
    writeField(output, "capabilities", std::to_string(probed.count));
    writeWrapped(output, capabilityNames(probed.list), columns);
}

nlohmann::ordered_json recordJson(const ProcInfoRec& record) {
    return {
        {"vendor", bytesAsCodePoints(record.vendor)},
        {"maxLeaf", record.maxLeaf},
        {"maxExtLeaf", record.maxExtLeaf},
        {"extFeaturesEdx", record.extFeaturesEdx},
        {"extFeaturesEcx", record.extFeaturesEcx},
        {"brandString", bytesAsCodePoints(record.brandString)},
        {"modelName", record.modelName != nullptr
                          ? nlohmann::ordered_json(bytesAsCodePoints(record.modelName))
                          : nlohmann::ordered_json(nullptr)},
        {"family", record.family},
        {"model", record.model},
        {"stepping", record.stepping},
        {"mhz", record.mhz},
        {"ghz", record.ghz},
    };
}

namespace {

// The list's names are the library's own (lower-case letters, digits,
// underscores) and its words fixed text: written straight, as the detail's
// features are, since a JSON value each costs more than the rest of the line.
std::string capsJson(const ProcCap* list) {
    std::string text = "[";
    for (const ProcCap* entry = list; entry != nullptr; entry = entry->next) {
        const std::optional<std::string> word = capabilityWord(entry->name);
        text += text.size() > 1 ? ",{\"index\":" : "{\"index\":";
        text += std::to_string(entry->index);
        text += ",\"bit\":";
        text += std::to_string(entry->bit);
        text += ",\"name\":\"";
        text += entry->name;
        text += word ? "\",\"word\":\"" + *word + "\"}" : std::string("\",\"word\":null}");
    }
    return text + "]";
}

}  // namespace

void writeJsonLine(std::ostream& output, const Probed& probed, const char* source,
                   const std::string* detail) {
    nlohmann::ordered_json record = {{"source", bytesAsCodePoints(source)}};
    record.update(recordJson(probed.record));
    std::string line = record.dump(-1, ' ', true);
    line.pop_back();
    line += ",\"caps\":" + capsJson(probed.list);
    if (detail != nullptr) {
        line += ",\"detail\":" + *detail;
    }
    output << line << "}\n";
}

}  // namespace tarvix::info
