// The recorded processors of processors/ and the decode each one's
// "expect FIELD VALUE" lines state, for every test that decodes them: the
// probe in this process, and hosts that report the decode their own way.
#pragma once

#include <stdint.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "recorded_processor.h"
#include "tarvix.h"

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

// A record and the list from its head.
DecodedRecord recordOf(const ProcInfoRec& info, const ProcCap* head);

// One failure for each field (clock aside) in which the two differ.
void expectSameDecode(const DecodedRecord& actual, const DecodedRecord& expected);

// The paths of processors/*.txt in name order, and a test name for each.
// processorFile("amd_k6_model7") is the path of one of them.
std::vector<std::string> processorFiles();
std::string processorTestName(const std::string& path);
std::string processorFile(const std::string& name);

// Recorded processors that show the paths hosts trip on, each with a clock
// rate to play it at (0: none): no brand string and a null display name, no
// time-stamp counter and a vendor extra (Cyrix 6x86), a rate below 1000 MHz
// (K6-III), one of GHz, a highest leaf of 0, a counter but no rate.
struct PlayCase {
    std::string processor;
    const char* mhz;
};
std::vector<PlayCase> playCases();
std::string playCaseName(const PlayCase& play);

// The processor a dump file records (a failure, and no leaves, when it does
// not read), and its leaves in ascending order.
replay::RecordedProcessor loadProcessor(const std::string& path);
std::vector<std::pair<uint32_t, replay::CpuidLeaf>> leavesOf(const replay::RecordedProcessor& processor);

// Adds a failure for every field of the record that its processor file's
// expect lines do not state as decoded.
void expectAsRecorded(const std::string& processorFile, const DecodedRecord& decoded);

}  // namespace tarvix::testing
