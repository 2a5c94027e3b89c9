// Dump collections for tarvix-info to decode: the recorded processors,
// copied in turn to as many files as asked in a temporary folder of their
// own, which goes with them.
#pragma once

#include <stddef.h>

#include <filesystem>
#include <string>
#include <vector>

namespace bench {

class DumpFiles {
public:
    explicit DumpFiles(size_t count);
    ~DumpFiles();
    DumpFiles(const DumpFiles&) = delete;
    DumpFiles& operator=(const DumpFiles&) = delete;

    // Empty when every file is written.
    std::string problem;
    std::filesystem::path folder;
    std::vector<std::string> paths;
    size_t processorCount = 0;
    size_t bytes = 0;
};

}  // namespace bench
