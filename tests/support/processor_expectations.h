// The recorded processors of processors/ and the decode each one's
// "expect FIELD VALUE" lines state, for every test that decodes them: the
// probe in this process, and hosts that report the decode their own way.
#pragma once

#include <stdint.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tarvix::testing {

// A decode as a host sees it, whatever it read it from.
struct DecodedRecord {
    std::string vendor;
    int32_t maxLeaf = 0;
    uint32_t maxExtLeaf = 0;
    uint32_t extFeaturesEdx = 0;
    uint32_t extFeaturesEcx = 0;
    std::string brandString;
    std::optional<std::string> modelName;
    int32_t family = 0;
    uint32_t model = 0;
    uint32_t stepping = 0;
    std::vector<std::string> caps;
};

// ProcInfo and the list from ProcCaps as the probe in this process left them.
DecodedRecord probedRecord();

// The paths of processors/*.txt in name order, and a test name for each.
std::vector<std::string> processorFiles();
std::string processorTestName(const std::string& path);

// Adds a failure for every field of the record that its processor file's
// expect lines do not state as decoded.
void expectAsRecorded(const std::string& processorFile, const DecodedRecord& decoded);

}  // namespace tarvix::testing
