// examples/dispatch_by_detail.c under tarvix-replay, against every recorded
// processor of the tree: it takes the path that processor's features allow
// (as tarvix-info --detail lists them, OSXSAVE standing for the system's
// AVX state), and every path sums the same.
#include <gtest/gtest.h>

#include <algorithm>

#include "recorded_dumps.h"
#include "tarvix/detail.h"
#include "tarvix_info_run.h"

namespace tarvix::testing {
namespace {

#if defined(TARVIX_REPLAY_LAUNCHER_PATH)
std::string expectedPath(const std::string& dump) {
    const ProcessResult info = runTarvixInfo({"--detail", "--json", "--load", dump});
    EXPECT_EQ(info.exitCode, 0) << info.err;
    const nlohmann::json features = nlohmann::json::parse(info.out)["detail"]["features"];
    const auto has = [&](const char* name) {
        return std::find(features.begin(), features.end(), name) != features.end();
    };
    return has("avx2") && has("fma") && has("osxsave") ? "avx2" : has("sse2") ? "sse2" : "plain";
}
#endif

class DispatchExample : public ::testing::TestWithParam<std::string> {};

TEST_P(DispatchExample, TakesThePathOfTheRecordedProcessor) {
#if defined(TARVIX_REPLAY_LAUNCHER_PATH)
    const std::string path = expectedPath(GetParam());
    const tarvix_detail* here = tarvix_detail_this();
    if (path == "avx2" && tarvix_detail_has(here, tarvix_feature_from_name("avx2")) == 0) {
        GTEST_SKIP() << "this machine cannot run the AVX2 path it would take";
    }
    // Neither variable comes from here: the launcher sets them.
    setReplayEnvironment(nullptr, nullptr);
    const ProcessResult host =
        runProcess({TARVIX_REPLAY_LAUNCHER_PATH, GetParam(), "--", TARVIX_DISPATCH_EXAMPLE_PATH});
    EXPECT_EQ(host.exitCode, 0) << host.err;
    EXPECT_EQ(host.out, "path " + path + "\nsum 2470.000\n");
    EXPECT_EQ(host.err, "");
#else
    GTEST_SKIP() << "tarvix-replay runs on Linux";
#endif
}

INSTANTIATE_TEST_SUITE_P(Recorded, DispatchExample, ::testing::ValuesIn(recordedDumps()),
                         dumpTestName);

}  // namespace
}  // namespace tarvix::testing
