// The compiler options --baseline prints: the catalogue's
// (compiler_tables_test.cpp compiles with each).
#include <gtest/gtest.h>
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

}  // namespace
}  // namespace tarvix::info
