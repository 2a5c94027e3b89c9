#include "support/processor_expectations.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/probe_fixture.h"
#include "tarvix.h"

namespace tarvix::testing {

namespace {

constexpr const char* expectedFields[] = {
    "vendor", "maxLeaf", "maxExtLeaf", "extFeaturesEdx", "extFeaturesEcx", "brandString",
    "modelName", "family", "model", "stepping", "caps",
};

std::string quotedText(const std::optional<std::string>& text) {
    if (!text) {
        return "null";
    }
    std::string out = "\"";
    for (const char c : *text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7F || byte == '"' || byte == '\\') {
            char escaped[8];
            snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string hex(uint32_t value) {
    char text[16];
    snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

// The record in the words of the expect lines.
std::map<std::string, std::string> expectationText(const DecodedRecord& record) {
    std::string caps;
    for (const std::string& name : record.caps) {
        caps += (caps.empty() ? "" : " ") + name;
    }
    return {
        {"vendor", quotedText(record.vendor)},
        {"maxLeaf", std::to_string(record.maxLeaf)},
        {"maxExtLeaf", hex(record.maxExtLeaf)},
        {"extFeaturesEdx", hex(record.extFeaturesEdx)},
        {"extFeaturesEcx", hex(record.extFeaturesEcx)},
        {"brandString", quotedText(record.brandString)},
        {"modelName", quotedText(record.modelName)},
        {"family", std::to_string(record.family)},
        {"model", std::to_string(record.model)},
        {"stepping", std::to_string(record.stepping)},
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

}  // namespace

DecodedRecord probedRecord() {
    DecodedRecord record;
    record.vendor = ProcInfo.vendor;
    record.maxLeaf = ProcInfo.maxLeaf;
    record.maxExtLeaf = ProcInfo.maxExtLeaf;
    record.extFeaturesEdx = ProcInfo.extFeaturesEdx;
    record.extFeaturesEcx = ProcInfo.extFeaturesEcx;
    record.brandString = ProcInfo.brandString;
    if (ProcInfo.modelName != nullptr) {
        record.modelName = ProcInfo.modelName;
    }
    record.family = ProcInfo.family;
    record.model = ProcInfo.model;
    record.stepping = ProcInfo.stepping;
    record.caps = capNames();
    return record;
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

std::string processorTestName(const std::string& path) {
    std::string name = std::filesystem::path(path).stem().string();
    std::replace_if(
        name.begin(), name.end(), [](char c) { return !isalnum(static_cast<unsigned char>(c)); },
        '_');
    return name;
}

void expectAsRecorded(const std::string& processorFile, const DecodedRecord& record) {
    const std::map<std::string, std::string> expected = expectedFieldsOf(processorFile);
    const std::map<std::string, std::string> decoded = expectationText(record);
    for (const char* field : expectedFields) {
        const auto wanted = expected.find(field);
        if (wanted == expected.end()) {
            ADD_FAILURE() << processorFile << ": no expectation for " << field
                          << "; decoded: expect " << field << " " << decoded.at(field);
            continue;
        }
        EXPECT_EQ(decoded.at(field), wanted->second) << processorFile << ": " << field;
    }
}

}  // namespace tarvix::testing
