#include "recorded_dumps.h"

#include <algorithm>
#include <filesystem>

namespace tarvix::testing {

std::vector<std::string> recordedDumps() {
    std::vector<std::string> dumps;
    for (const char* directory : {TARVIX_PROCESSOR_DIR, TARVIX_DUMP_DIR, TARVIX_DETAIL_PROCESSOR_DIR}) {
        for (const auto& entry : std::filesystem::directory_iterator(directory)) {
            dumps.push_back(entry.path().string());
        }
    }
    std::sort(dumps.begin(), dumps.end());
    return dumps;
}

std::string dumpTestName(const ::testing::TestParamInfo<std::string>& info) {
    std::string name = std::filesystem::path(info.param).stem().string();
    std::replace_if(name.begin(), name.end(), [](char c) { return !isalnum(static_cast<unsigned char>(c)); }, '_');
    return name + "_" + std::to_string(info.index);
}

}  // namespace tarvix::testing
