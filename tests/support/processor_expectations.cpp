#include "support/processor_expectations.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "dump_reader.h"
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

DecodedRecord recordOf(const ProcInfoRec& info, const ProcCap* head) {
    DecodedRecord record;
    record.vendor = info.vendor;
    record.maxLeaf = info.maxLeaf;
    record.maxExtLeaf = info.maxExtLeaf;
    record.extFeaturesEdx = info.extFeaturesEdx;
    record.extFeaturesEcx = info.extFeaturesEcx;
    record.brandString = info.brandString;
    if (info.modelName != nullptr) {
        record.modelName = info.modelName;
    }
    record.family = info.family;
    record.model = info.model;
    record.stepping = info.stepping;
    for (const ProcCap* entry = head; entry != nullptr; entry = entry->next) {
        record.caps.emplace_back(entry->name);
    }
    return record;
}

void expectSameDecode(const DecodedRecord& actual, const DecodedRecord& expected) {
    const std::map<std::string, std::string> actualFields = expectationText(actual);
    const std::map<std::string, std::string> expectedFields = expectationText(expected);
    for (const auto& [field, value] : expectedFields) {
        EXPECT_EQ(actualFields.at(field), value) << field;
    }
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

std::string processorFile(const std::string& name) {
    return std::string(TARVIX_PROCESSOR_DIR) + "/" + name + ".txt";
}

std::vector<PlayCase> playCases() {
    return {{"cyrix_6x86", "2400.5"},
            {"amd_k6_3_sharptooth", "400"},
            {"intel_core_i7_8700k_coffeelake", "3700.123457"},
            {"made_up_highest_leaf_zero", nullptr},
            {"intel_pentium3_coppermine", nullptr}};
}

std::string playCaseName(const PlayCase& play) {
    return play.processor + (play.mhz != nullptr ? "_with_a_rate" : "");
}

replay::RecordedProcessor loadProcessor(const std::string& path) {
    replay::RecordedProcessor processor;
    replay::DumpError error;
    if (!replay::readDumpFile(path.c_str(), processor, error)) {
        ADD_FAILURE() << error.message;
        return {};
    }
    return processor;
}

std::vector<std::pair<uint32_t, replay::CpuidLeaf>> leavesOf(const replay::RecordedProcessor& processor) {
    std::vector<std::pair<uint32_t, replay::CpuidLeaf>> leaves;
    for (const uint32_t first : {0u, replay::firstExtendedLeaf}) {
        for (uint32_t leaf = first; leaf <= first + replay::highestKeptStandardLeaf; ++leaf) {
            if (processor.has(leaf)) {
                leaves.emplace_back(leaf, processor.answer(leaf));
            }
        }
    }
    return leaves;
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
