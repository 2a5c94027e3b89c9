// Replays every recorded processor in processors/: each file holds the leaves
// the library reads, in the dump format, and the decode expected of them as
// "expect FIELD VALUE" lines.
#include <stdio.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "dump_reader.h"
#include "support/probe_fixture.h"

namespace tarvix::testing {
namespace {

constexpr const char* expectedFields[] = {
    "vendor", "maxLeaf", "maxExtLeaf", "extFeaturesEdx", "extFeaturesEcx", "brandString",
    "modelName", "family", "model", "stepping", "caps",
};

std::string quoted(const char* text) {
    if (text == nullptr) {
        return "null";
    }
    std::string out = "\"";
    for (const char* c = text; *c != '\0'; ++c) {
        const auto byte = static_cast<unsigned char>(*c);
        if (byte < 0x20 || byte >= 0x7F || byte == '"' || byte == '\\') {
            char escaped[8];
            snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            out += escaped;
        } else {
            out += *c;
        }
    }
    return out + "\"";
}

std::string hex(uint32_t value) {
    char text[16];
    snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

std::map<std::string, std::string> decodedFields() {
    std::string caps;
    for (const std::string& name : capNames()) {
        caps += (caps.empty() ? "" : " ") + name;
    }
    return {
        {"vendor", quoted(ProcInfo.vendor)},
        {"maxLeaf", std::to_string(ProcInfo.maxLeaf)},
        {"maxExtLeaf", hex(ProcInfo.maxExtLeaf)},
        {"extFeaturesEdx", hex(ProcInfo.extFeaturesEdx)},
        {"extFeaturesEcx", hex(ProcInfo.extFeaturesEcx)},
        {"brandString", quoted(ProcInfo.brandString)},
        {"modelName", quoted(ProcInfo.modelName)},
        {"family", std::to_string(ProcInfo.family)},
        {"model", std::to_string(ProcInfo.model)},
        {"stepping", std::to_string(ProcInfo.stepping)},
        {"caps", caps},
    };
}

std::map<std::string, std::string> expectedFieldsOf(const std::string& path) {
    std::ifstream file(path);
    std::map<std::string, std::string> expected;
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream words(line);
        std::string keyword, field;
        if (words >> keyword >> field && keyword == "expect") {
            std::string value;
            std::getline(words >> std::ws, value);
            expected[field] = value;
        }
    }
    return expected;
}

std::vector<std::string> processorFiles() {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(TARVIX_PROCESSOR_DIR)) {
        if (entry.path().extension() == ".txt") {
            files.push_back(entry.path().string());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

class RecordedProcessorReplay : public ProbeTest,
                                public ::testing::WithParamInterface<std::string> {};

TEST_P(RecordedProcessorReplay, DecodesAsExpected) {
    std::ifstream file(GetParam());
    replay::DumpReadResult dump = replay::readDump(file, GetParam());
    ASSERT_TRUE(dump.processor) << dump.error;
    replay::installProcessor(*dump.processor);

    getCPUInfo();

    const std::map<std::string, std::string> expected = expectedFieldsOf(GetParam());
    const std::map<std::string, std::string> decoded = decodedFields();
    for (const char* field : expectedFields) {
        const auto wanted = expected.find(field);
        ASSERT_NE(wanted, expected.end()) << "no expectation for " << field << "; decoded: expect "
                                          << field << " " << decoded.at(field);
        EXPECT_EQ(decoded.at(field), wanted->second) << field;
    }
    // A dump measures no clock: the counter stands still.
    EXPECT_EQ(ProcInfo.mhz, 0.0);
}

INSTANTIATE_TEST_SUITE_P(Processors, RecordedProcessorReplay, ::testing::ValuesIn(processorFiles()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string name = std::filesystem::path(info.param).stem().string();
                             std::replace_if(
                                 name.begin(), name.end(), [](char c) { return !isalnum(c); }, '_');
                             return name;
                         });

}  // namespace
}  // namespace tarvix::testing
