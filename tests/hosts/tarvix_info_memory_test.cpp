// tarvix-info reading a dump of any size in a few megabytes.
#include <gtest/gtest.h>

#include "tarvix_info_run.h"

#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace tarvix::testing {
namespace {

#if !defined(_WIN32)
#if defined(TARVIX_SANITIZED)
// The sanitizers' runtime and shadow memory come on top; and a tenth of the
// gigabyte shows the same bound in a tenth of their time.
constexpr long mostKilobytes = 64 * 1024;
constexpr size_t dumpBytes = 100u << 20;
#else
constexpr long mostKilobytes = 8 * 1024;
constexpr size_t dumpBytes = 1024u << 20;
#endif

// Streams a dump of dumpBytes (one leaf 0, then comment lines) into a pipe;
// how many bytes the reader took.
size_t writeAHugeDump(int writeEnd) {
    size_t bytesTaken = 0;
    std::string chunk = "CPUID 00000000: 00000001-756E6547-6C65746E-49656E69\n";
    const std::string comment = "# " + std::string(1000, '-') + "\n";
    while (chunk.size() < (1u << 20)) {
        chunk += comment;
    }
    while (bytesTaken < dumpBytes) {
        const ssize_t wrote = write(writeEnd, chunk.data(), chunk.size());
        if (wrote <= 0) {
            break;
        }
        bytesTaken += static_cast<size_t>(wrote);
        chunk.erase(0, chunk.find('#'));
    }
    return bytesTaken;
}

TEST(TarvixInfo, ReadsAGigabyteThroughAPipeInAFewMegabytes) {
    size_t bytesTaken = 0;
    const FedProcessResult run = runProcessFedThroughAPipe(
        {TARVIX_INFO_PATH, "--load", "-", "--json"},
        [&](int writeEnd) { bytesTaken = writeAHugeDump(writeEnd); });
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_GE(bytesTaken, dumpBytes);
    EXPECT_LT(run.peakKilobytes, mostKilobytes);
}
#endif

}  // namespace
}  // namespace tarvix::testing
