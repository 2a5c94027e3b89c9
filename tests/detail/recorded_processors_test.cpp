// Recorded processors of many ages and vendors, each holding the leaves its
// caches, topology and core come from, and what its vendor publishes about
// them in lines of the form
//   expect cache LEVEL TYPE KIB WAYS LINE-BYTES SHARED-BY   (- when unsaid)
//   expect topology THREADS-PER-CORE CORES LOGICAL
//   expect microarchitecture NAME                         (none when unknown)
// beside the features the feature flags' test expects of some of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "dump_reader.h"
#include "recorded.h"

namespace tarvix::detail {
namespace {

using testing::cachesOf;
using testing::microarchitectureOf;
using testing::topologyOf;

struct Expected {
    std::vector<std::string> caches;
    std::string topology;
    std::string microarchitecture = "none";
};

std::string describe(const Cache& cache) {
    static const char* const types[] = {"data", "instruction", "unified"};
    return std::to_string(cache.level) + " " + types[static_cast<int>(cache.type)] + " " +
           std::to_string(cache.sizeKiB) + " " + std::to_string(cache.ways) + " " +
           std::to_string(cache.lineBytes) + " " +
           (cache.sharedBy != 0 ? std::to_string(cache.sharedBy) : "-");
}

std::string describe(const Topology& topology) {
    return std::to_string(topology.threadsPerCore) + " " +
           std::to_string(topology.coresPerPackage) + " " +
           std::to_string(topology.logicalPerPackage);
}

Expected expectedOf(const std::string& path) {
    Expected expected;
    for (const auto& [what, rest] : testing::expectLines(path)) {
        if (what == "cache") {
            expected.caches.push_back(rest);
        } else if (what == "topology") {
            expected.topology = rest;
        } else if (what == "microarchitecture") {
            expected.microarchitecture = rest;
        } else if (what != "features") {
            ADD_FAILURE() << path << ": no such expectation: " << what << " " << rest;
        }
    }
    return expected;
}

class RecordedProcessors : public ::testing::TestWithParam<std::string> {};

TEST_P(RecordedProcessors, GiveWhatTheirVendorsPublish) {
    auto processor = std::make_unique<replay::RecordedProcessor>();
    replay::DumpError error;
    ASSERT_TRUE(replay::readDumpFile(GetParam().c_str(), *processor, error)) << error.message;
    const Expected expected = expectedOf(GetParam());

    std::vector<std::string> caches;
    for (const Cache& cache : cachesOf(*processor)) {
        caches.push_back(describe(cache));
    }
    EXPECT_EQ(caches, expected.caches);
    EXPECT_EQ(describe(topologyOf(*processor)), expected.topology);
    const char* name = microarchitectureOf(*processor);
    EXPECT_EQ(name != nullptr ? name : "none", expected.microarchitecture);
}

INSTANTIATE_TEST_SUITE_P(Detail, RecordedProcessors, ::testing::ValuesIn(testing::filesIn(TARVIX_DETAIL_PROCESSOR_DIR)),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             return std::filesystem::path(info.param).stem().string();
                         });

}  // namespace
}  // namespace tarvix::detail
