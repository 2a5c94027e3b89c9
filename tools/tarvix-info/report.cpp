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

std::string clockRate(ClockSource clock) {
    if (clock == ClockSource::recordedDump) {
        return "not measured for a recorded dump";
    }
    if (clock == ClockSource::notMeasured) {
        return "not measured (--no-clock)";
    }
    if (ProcInfo.mhz == 0.0 && !listHas(timestampCounterName)) {
        return "not measured: no time-stamp counter";
    }
    std::string rate = format("%.2f MHz", ProcInfo.mhz);
    if (ProcInfo.ghz != 0.0) {
        rate += format(" (%.2f GHz)", ProcInfo.ghz);
    }
    return rate;
}

std::vector<std::string> capabilityNames() {
    std::vector<std::string> names;
    for (const ProcCap* entry = ProcCaps; entry != nullptr; entry = entry->next) {
        names.emplace_back(entry->name);
    }
    return names;
}

}  // namespace

bool listHas(const char* name) {
    for (const ProcCap* entry = ProcCaps; entry != nullptr; entry = entry->next) {
        if (strcmp(entry->name, name) == 0) {
            return true;
        }
    }
    return false;
}

void writeReport(std::ostream& output, ClockSource clock, int columns) {
    writeField(output, "vendor", printable(ProcInfo.vendor));
    writeField(output, "name",
               ProcInfo.modelName != nullptr ? printable(ProcInfo.modelName) : "(none)");
    writeField(output, "brand string",
               ProcInfo.brandString[0] != '\0' ? '"' + printable(ProcInfo.brandString) + '"'
                                               : "(none)");
    writeField(output, "family", decimalAndHex(ProcInfo.family));
    writeField(output, "model", decimalAndHex(ProcInfo.model));
    writeField(output, "stepping", decimalAndHex(ProcInfo.stepping));
    writeField(output, "highest leaf", decimalAndHex(ProcInfo.maxLeaf));
    writeField(output, "highest ext. leaf", hexWord(ProcInfo.maxExtLeaf));
    writeField(output, "ext. features",
               "EDX " + hexWord(ProcInfo.extFeaturesEdx) + "  ECX " + hexWord(ProcInfo.extFeaturesEcx));
    writeField(output, "clock rate", clockRate(clock));
    writeField(output, "capabilities", std::to_string(numCaps));
    writeWrapped(output, capabilityNames(), columns);
}

nlohmann::ordered_json recordJson() {
    return {
        {"vendor", bytesAsCodePoints(ProcInfo.vendor)},
        {"maxLeaf", ProcInfo.maxLeaf},
        {"maxExtLeaf", ProcInfo.maxExtLeaf},
        {"extFeaturesEdx", ProcInfo.extFeaturesEdx},
        {"extFeaturesEcx", ProcInfo.extFeaturesEcx},
        {"brandString", bytesAsCodePoints(ProcInfo.brandString)},
        {"modelName", ProcInfo.modelName != nullptr
                          ? nlohmann::ordered_json(bytesAsCodePoints(ProcInfo.modelName))
                          : nlohmann::ordered_json(nullptr)},
        {"family", ProcInfo.family},
        {"model", ProcInfo.model},
        {"stepping", ProcInfo.stepping},
        {"mhz", ProcInfo.mhz},
        {"ghz", ProcInfo.ghz},
    };
}

void writeJsonLine(std::ostream& output, const char* source, const std::string* detail) {
    nlohmann::ordered_json caps = nlohmann::ordered_json::array();
    for (const ProcCap* entry = ProcCaps; entry != nullptr; entry = entry->next) {
        const std::optional<std::string> word = capabilityWord(entry->name);
        caps.push_back({{"index", entry->index},
                        {"bit", entry->bit},
                        {"name", entry->name},
                        {"word", word ? nlohmann::ordered_json(*word) : nlohmann::ordered_json()}});
    }
    nlohmann::ordered_json record = {{"source", bytesAsCodePoints(source)}};
    record.update(recordJson());
    record["caps"] = std::move(caps);
    std::string line = record.dump(-1, ' ', true);
    if (detail != nullptr) {
        line.pop_back();
        line += ",\"detail\":" + *detail + "}";
    }
    output << line << '\n';
}

}  // namespace tarvix::info
