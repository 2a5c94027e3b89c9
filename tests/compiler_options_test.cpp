// The compiler options --baseline prints: each for a feature the detail
// decoder names (compiler_tables_test.cpp compiles with each).
#include <gtest/gtest.h>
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

}  // namespace
}  // namespace tarvix::info
