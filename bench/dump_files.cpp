#include "dump_files.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <fstream>
#include <iterator>

namespace bench {

DumpFiles::DumpFiles(size_t count) {
    std::error_code error;
    std::vector<std::filesystem::path> processors;
    for (std::filesystem::directory_iterator entry(TARVIX_PROCESSOR_DIR, error), end;
         !error && entry != end; entry.increment(error)) {
        if (entry->path().extension() == ".txt") {
            processors.push_back(entry->path());
        }
    }
    if (error) {
        problem = std::string("cannot read ") + TARVIX_PROCESSOR_DIR + ": " + error.message();
        return;
    }
    std::sort(processors.begin(), processors.end());
    std::vector<std::string> texts;
    for (const auto& processor : processors) {
        std::ifstream file(processor, std::ios::binary);
        texts.emplace_back(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    processorCount = texts.size();
    if (texts.empty()) {
        problem = std::string("no recorded processors (*.txt) in ") + TARVIX_PROCESSOR_DIR;
        return;
    }
    const std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
    if (error) {
        problem = "no temporary folder: " + error.message();
        return;
    }
    std::string pattern = (temporary / "tarvix-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        problem = "cannot make a folder " + pattern + ": " + strerror(errno);
        return;
    }
    folder = pattern;
    for (size_t i = 0; i < count; ++i) {
        const std::string& text = texts[i % texts.size()];
        paths.push_back((folder / (std::to_string(i) + ".txt")).string());
        if (!(std::ofstream(paths.back(), std::ios::binary) << text)) {
            problem = "cannot write " + paths.back();
            return;
        }
        bytes += text.size();
    }
}
DumpFiles::~DumpFiles() {
    if (!folder.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
}

}  // namespace bench
