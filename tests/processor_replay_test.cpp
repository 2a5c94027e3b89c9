// Replays every recorded processor in processors/: each file holds the leaves
// the library reads, in the dump format, and the decode expected of them as
// "expect FIELD VALUE" lines.
#include "support/probe_fixture.h"
#include "support/processor_expectations.h"

namespace tarvix::testing {
namespace {

class RecordedProcessorReplay : public ProbeTest,
                                public ::testing::WithParamInterface<std::string> {};

TEST_P(RecordedProcessorReplay, DecodesAsExpected) {
    seam::installProcessor(loadProcessor(GetParam()));

    getCPUInfo();

    expectAsRecorded(GetParam(), probedRecord());
    // A dump measures no clock: the counter stands still.
    EXPECT_EQ(ProcInfo.mhz, 0.0);
}

INSTANTIATE_TEST_SUITE_P(Processors, RecordedProcessorReplay, ::testing::ValuesIn(processorFiles()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             return processorTestName(info.param);
                         });

}  // namespace
}  // namespace tarvix::testing
