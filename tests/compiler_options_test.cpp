// The compiler options --baseline prints: each for a feature the detail
// decoder names, and each one that this machine's GCC accepts.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "compiler_options.h"
#include "feature_flags.h"

namespace tarvix::info {
namespace {

TEST(CompilerOptions, EachIsForAFeatureTheDecoderNames) {
    for (const CompilerOption* row = compilerOptionsBegin(); row != compilerOptionsEnd(); ++row) {
        EXPECT_NE(detail::findFeature(row->feature), nullptr) << row->feature;
        EXPECT_STREQ(compilerOption(row->feature), row->option);
    }
    EXPECT_EQ(compilerOption("fpu"), nullptr);
    EXPECT_EQ(marchOption("x86-64-v2"), "-march=x86-64-v2");
}

#if defined(TARVIX_HOST_CC)
TEST(CompilerOptions, ThisMachinesCompilerAcceptsEach) {
    for (const CompilerOption* row = compilerOptionsBegin(); row != compilerOptionsEnd(); ++row) {
        const std::string command = std::string(TARVIX_HOST_CC) + " " + row->option +
                                    " -x c -S -o /dev/null /dev/null 2>/dev/null";
        EXPECT_EQ(system(command.c_str()), 0) << command;
    }
}
#endif

}  // namespace
}  // namespace tarvix::info
