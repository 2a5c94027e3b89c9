// The replay build's every CPU for the counts: those of the dump it plays
// (read again, CPU by CPU), so that a host under tarvix-replay counts the
// recorded machine's cores.
#include "cpu_counts.h"
#include "dump_reader.h"
#include "replay_settings.h"

namespace tarvix::detail_library {

namespace {

replay::RecordedProcessor scratch;

}  // namespace

bool readEveryCpu(CpuTally& tally, const replay::RecordedProcessor&) {
    const char* path = replay::playedDumpPath();
    if (path == nullptr) {
        return false;
    }
    replay::CpuSink sink{
        [](void* context, uint32_t, const replay::RecordedProcessor& processor) {
            static_cast<CpuTally*>(context)->take(placedCpuOf(processor));
            return true;
        },
        [](void*, const char*) {}, &tally};
    replay::DumpError error;
    // It was read whole at the first probe: only a dump changed since fails.
    return replay::readDumpFileEach(path, sink, scratch, error);
}

}  // namespace tarvix::detail_library
