// Shared by the unit tests: the library's state as after loading, recorded
// processors, and reading the capability list back.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "recorded_processor.h"
#include "support/processor_expectations.h"
#include "support/test_seam.h"
#include "tarvix.h"

namespace tarvix::testing {

struct LeafAnswer {
    uint32_t leaf;
    replay::CpuidLeaf answer;
};

replay::RecordedProcessor processor(std::initializer_list<LeafAnswer> leaves);

// Leaf 0 of a processor with this vendor and highest standard leaf.
LeafAnswer vendorLeaf(const char (&vendor)[13], uint32_t maxLeaf = 1);

// Gives the processor brand string leaves 0x80000002-4 holding this text
// (padded with NULs).
void addBrandLeaves(replay::RecordedProcessor& recorded, const std::string& brand);

// One failure for each field of the record that differs (the display name as
// a pointer: the same text at another place is another record).
void expectSameRecord(const ProcInfoRec& actual, const ProcInfoRec& expected);

// The list as hosts walk it from ProcCaps.
std::vector<std::string> capNames();

// ProcInfo with the list from ProcCaps as the probe in this process left them.
DecodedRecord probedRecord();

// The library's state as after loading (all zero, the list released) and a
// recorded processor that answers zeros.
void resetLibrary();

// Every test starts from the library as loaded (all state zero) and a
// recorded processor that answers zeros, and releases the list at the end.
class ProbeTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

}  // namespace tarvix::testing
