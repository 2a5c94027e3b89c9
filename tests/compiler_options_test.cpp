// The compiler options --baseline prints: the catalogue's, each one that
// this machine's GCC accepts.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "compiler_options.h"

namespace tarvix::info {
namespace {

using features::Feature;

TEST(CompilerOptions, TheCataloguesOptionsAndTheLevelsMarch) {
    EXPECT_STREQ(compilerOption(Feature::avx2), "-mavx2");
    EXPECT_STREQ(compilerOption(Feature::sha_ni), "-msha");
    EXPECT_EQ(compilerOption(Feature::fpu), nullptr);
    EXPECT_EQ(marchOption("x86-64-v2"), "-march=x86-64-v2");
}

#if defined(TARVIX_HOST_CC)
TEST(CompilerOptions, ThisMachinesCompilerAcceptsEach) {
    for (size_t at = 0; at < features::featureCount; ++at) {
        const char* option = compilerOption(static_cast<Feature>(at));
        if (option == nullptr) {
            continue;
        }
        const std::string command =
            std::string(TARVIX_HOST_CC) + " " + option + " -x c -S -o /dev/null /dev/null 2>/dev/null";
        EXPECT_EQ(system(command.c_str()), 0) << command;
    }
}
#endif

}  // namespace
}  // namespace tarvix::info
