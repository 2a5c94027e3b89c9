// tarvix-info as a careless user and a hostile input use it: output that
// cannot be written, odd lists of paths, and dumps whose text is not text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tarvix_info_run.h"

namespace tarvix::testing {
namespace {

const std::string vermeer = std::string(TARVIX_FLEET_DIR) + "/amd_ryzen9_5900x_vermeer.txt";
const std::string coffeeLake = std::string(TARVIX_FLEET_DIR) + "/intel_core_i7_8700k_coffeelake.txt";

#if !defined(_WIN32)
// Every mode, --help and --version too, says so when its output is lost.
TEST(TarvixInfoMisuse, OutputToAFullDeviceIsAnError) {
    const std::vector<std::string> commands[] = {
        {"--help"},
        {"--version"},
        {"--list-names"},
        {"--load", vermeer, "--detail"},
        {"--load", vermeer, "--detail", "--json"},
        {"--baseline", "--load", vermeer},
        {"--diff", vermeer, vermeer},
    };
    for (const std::vector<std::string>& arguments : commands) {
        std::vector<std::string> command = {"/bin/sh", "-c", "exec \"$0\" \"$@\" >/dev/full",
                                            TARVIX_INFO_PATH};
        command.insert(command.end(), arguments.begin(), arguments.end());
        const ProcessResult run = runProcess(command);
        EXPECT_EQ(run.exitCode, 1) << arguments.front();
        EXPECT_EQ(run.err, "tarvix-info: cannot write standard output\n") << arguments.front();
    }
}
#endif

}  // namespace
}  // namespace tarvix::testing
