#include "tarvix_info_run.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <functional>
#include <sstream>
#include <thread>

#if defined(_WIN32)
#include <process.h>
#define getpid _getpid
#else
#include <unistd.h>
#endif

namespace tarvix::testing {

namespace {

// UTF-8 of code points U+0000-U+00FF back to one byte each.
std::string bytesOf(const std::string& utf8) {
    std::string bytes;
    for (size_t at = 0; at < utf8.size(); ++at) {
        const auto lead = static_cast<unsigned char>(utf8[at]);
        if (lead < 0x80) {
            bytes += static_cast<char>(lead);
        } else if ((lead == 0xC2 || lead == 0xC3) && at + 1 < utf8.size()) {
            bytes += static_cast<char>((lead & 0x03) << 6 | (utf8[++at] & 0x3F));
        } else {
            ADD_FAILURE() << "a code point above U+00FF in \"" << utf8 << "\"";
        }
    }
    return bytes;
}

// With TARVIX_JSON_LOG naming a folder, each JSON line tarvix-info printed
// goes to this thread's file there, with the arguments that made it, for
// the suite's last test to check against the schema: threads that run it at
// once would interleave their long lines in one file.
void logJsonLines(const std::vector<std::string>& arguments, const std::string& out) {
    const char* folder = getenv("TARVIX_JSON_LOG");
    if (folder == nullptr || *folder == '\0') {
        return;
    }
    const std::string path = std::string(folder) + "/" + std::to_string(getpid()) + "-" +
                             std::to_string(std::hash<std::thread::id>{}(std::this_thread::get_id())) +
                             ".jsonl";
    FILE* log = fopen(path.c_str(), "ab");
    ASSERT_NE(log, nullptr) << path;
    for (const std::string& line : lines(out)) {
        if (!line.empty() && line[0] == '{') {
            const nlohmann::json entry = {{"arguments", arguments}, {"line", line}};
            fprintf(log, "%s\n", entry.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
        }
    }
    EXPECT_EQ(fclose(log), 0) << path;
}

}  // namespace

ProcessResult runTarvixInfo(const std::vector<std::string>& arguments, const std::string& input) {
    std::vector<std::string> command{TARVIX_INFO_PATH};
    command.insert(command.end(), arguments.begin(), arguments.end());
    ProcessResult run = runProcess(command, input);
    logJsonLines(arguments, run.out);
    return run;
}

DecodedRecord recordFromJson(const nlohmann::json& record) {
    DecodedRecord decoded;
    try {
        decoded.vendor = bytesOf(record.at("vendor").get<std::string>());
        decoded.maxLeaf = record.at("maxLeaf").get<int32_t>();
        decoded.maxExtLeaf = record.at("maxExtLeaf").get<uint32_t>();
        decoded.extFeaturesEdx = record.at("extFeaturesEdx").get<uint32_t>();
        decoded.extFeaturesEcx = record.at("extFeaturesEcx").get<uint32_t>();
        decoded.brandString = bytesOf(record.at("brandString").get<std::string>());
        if (!record.at("modelName").is_null()) {
            decoded.modelName = bytesOf(record.at("modelName").get<std::string>());
        }
        decoded.family = record.at("family").get<int32_t>();
        decoded.model = record.at("model").get<uint32_t>();
        decoded.stepping = record.at("stepping").get<uint32_t>();
        for (const nlohmann::json& entry : record.at("caps")) {
            decoded.caps.push_back(entry.at("name").get<std::string>());
        }
    } catch (const nlohmann::json::exception& error) {
        ADD_FAILURE() << error.what() << " in " << record.dump();
    }
    return decoded;
}

std::vector<std::string> lines(const std::string& text) {
    std::istringstream stream(text);
    std::vector<std::string> all;
    for (std::string line; std::getline(stream, line);) {
        // A Windows build writes its text files with CRLF line ends.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        all.push_back(line);
    }
    return all;
}

std::vector<nlohmann::json> jsonLinesOf(const ProcessResult& run) {
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    std::vector<nlohmann::json> objects;
    for (const std::string& line : lines(run.out)) {
        objects.push_back(nlohmann::json::parse(line, nullptr, false));
        EXPECT_TRUE(objects.back().is_object()) << line;
    }
    return objects;
}

nlohmann::json jsonOf(const ProcessResult& run) {
    const std::vector<nlohmann::json> objects = jsonLinesOf(run);
    EXPECT_EQ(objects.size(), 1u) << run.out;
    return objects.empty() ? nlohmann::json() : objects.front();
}

nlohmann::json decodeOf(nlohmann::json record) {
    record.erase("source");
    record.erase("mhz");
    record.erase("ghz");
    return record;
}

nlohmann::json objectOf(const ProcessResult& run) {
    const nlohmann::json object = nlohmann::json::parse(run.out, nullptr, false);
    EXPECT_TRUE(object.is_object()) << run.out << run.err;
    return object;
}

}  // namespace tarvix::testing
