// tarvix-info --save where writing fails: the message says why, and the file
// that was there is still whole.
#include <errno.h>
#include <gtest/gtest.h>
#include <string.h>

#if !defined(_WIN32)
#include <signal.h>
#include <sys/resource.h>
#endif

#include "tarvix_info_run.h"

namespace tarvix::testing {
namespace {

#if !defined(_WIN32)
TEST(TarvixInfoSave, AFullDeviceIsRefusedWithTheSystemsReason) {
    const ProcessResult run = runInfo({"--load", processorFile("amd_k6_model7"), "--save", "/dev/full"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, std::string("tarvix-info: /dev/full: cannot write it: ") + strerror(ENOSPC) + "\n");
}

// A file size limit, which tarvix-info inherits, cuts the write short.
TEST(TarvixInfoSave, AWriteCutShortLeavesTheOldDumpWhole) {
    const std::string dump = temporaryPath(".txt");
    const std::string old = "CPUID 00000000: 00000001-756E6547-6C65746E-49656E69\n";
    writeFile(dump, old);
    struct rlimit before;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    struct rlimit small = before;
    small.rlim_cur = 100;
    void (*const handler)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const ProcessResult run = runInfo({"--load", processorFile("amd_k6_model7"), "--save", dump});
    setrlimit(RLIMIT_FSIZE, &before);
    signal(SIGXFSZ, handler);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "tarvix-info: " + dump + ": cannot write it: " + strerror(EFBIG) + "\n");
    EXPECT_EQ(readFile(dump), old);
}
#endif

}  // namespace
}  // namespace tarvix::testing
