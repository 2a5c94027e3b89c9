// Every recorded processor of the tree, for tests that run each: the
// library's, the dump formats' and the detail decoder's.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tarvix::testing {

std::vector<std::string> recordedDumps();

// A test name for the dump at that place in the list.
std::string dumpTestName(const ::testing::TestParamInfo<std::string>& info);

}  // namespace tarvix::testing
