// Reading every logical processor: tarvix-info's per-CPU reads against a
// bare pass of the same CPUID queries on a thread started on each CPU, and its whole reading
// (every CPU, the system's files, the survey) against pytorch's cpuinfo and
// hwloc discovering the same machine, each in a fresh process.
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>

#include "cpu_survey.h"
#include "detail.h"
#include "every_cpu.h"
#include "live_reading.h"
#include "measurements.h"
#include "platform/hardware.h"
#include "platform/system.h"
#include "this_processor.h"

#if defined(TARVIX_BENCH_CPUINFO)
#include <cpuinfo.h>
#endif
#if defined(TARVIX_BENCH_HWLOC)
#include <hwloc.h>
#endif

namespace bench {

namespace {

using tarvix::replay::RecordedProcessor;
using tarvix::replay::RecordedProcessors;

// The whole reading --detail makes of this machine.
void readWholeMachine() {
    auto cpus = std::make_unique<RecordedProcessors>();
    auto first = std::make_unique<RecordedProcessor>();
    tarvix::detail::RegisterState state;
    tarvix::info::LiveFacts facts;
    tarvix::info::readLiveMachine(*cpus, *first, state, facts, tarvix::info::LaterCpus::varyingLeaves);
    const tarvix::detail::Detail detail = tarvix::detail::decodeDetail(*first, state);
    sink(static_cast<uint32_t>(tarvix::info::surveyCpus(*cpus, detail).cpusRead + facts.affinity));
}

using Queries = std::vector<std::pair<uint32_t, uint32_t>>;

// The queries the reading asks of the first CPU, and of each other.
struct CpuQueries {
    Queries first;
    Queries later;
};

void bareQueries(void* context, size_t place) {
    const CpuQueries& queries = *static_cast<const CpuQueries*>(context);
    for (const auto& [leaf, subLeaf] : place == 0 ? queries.first : queries.later) {
        sink(tarvix::hardware::queryCpuid(leaf, subLeaf).eax);
    }
}

// Nanoseconds from fork to the child's end, the child running work.
double inFreshProcess(const std::function<void()>& work) {
    const int64_t start = nowNanoseconds();
    const pid_t child = fork();
    if (child == 0) {
        work();
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return static_cast<double>(nowNanoseconds() - start);
}

struct Row {
    std::string name;
    std::function<double()> run;
    std::vector<double> nanoseconds;
};

void printRows(const std::vector<Row>& rows) {
    const double base = median(rows.front().nanoseconds);
    printf("| what | median | ratio to the first |\n|---|---|---|\n");
    for (const Row& row : rows) {
        const double time = median(row.nanoseconds);
        printf("| %s | %s | %s |\n", row.name.c_str(), format("%.2f ms", time / 1e6).c_str(),
               format("%.2f", time / base).c_str());
    }
}

}  // namespace

bool reportEveryCpu(int rounds) {
    std::vector<uint32_t> allowed(tarvix::system::mostCpus);
    allowed.resize(tarvix::system::allowedCpus(allowed.data(), allowed.size()));
    if (allowed.empty()) {
        fprintf(stderr, "the system names no CPUs this process may run on\n");
        return false;
    }
    // The queries the reading asks: those the first CPU recorded, and those
    // the second recorded of the leaves it reads itself.
    auto cpus = std::make_unique<RecordedProcessors>();
    auto scratch = std::make_unique<RecordedProcessor>();
    tarvix::detail::RegisterState state;
    std::vector<uint32_t> readOn;
    const auto later = tarvix::info::LaterCpus::varyingLeaves;
    tarvix::info::readEveryCpu(*cpus, *scratch, state, readOn, later);
    const tarvix::reading::VaryingLeaves varying;
    CpuQueries queries;
    for (size_t place = 0; place < std::min<size_t>(cpus->size(), 2); ++place) {
        cpus->load(place, *scratch);
        for (size_t at = 0; at < scratch->size(); ++at) {
            const tarvix::replay::RecordedLeaf& read = (*scratch)[at];
            if (place == 0) {
                queries.first.emplace_back(read.leaf, read.subLeaf);
            } else if (varying.has(read.leaf)) {
                queries.later.emplace_back(read.leaf, read.subLeaf);
            }
        }
    }

    std::vector<Row> passes = {
        {"a bare pass of the same CPUID queries (" + std::to_string(queries.first.size()) +
             " on the first CPU, " + std::to_string(queries.later.size()) +
             " on each other) on a thread started on each CPU",
         [&] {
             const int64_t start = nowNanoseconds();
             std::vector<char> ran(allowed.size());
             tarvix::system::runOnEach(allowed.data(), allowed.size(), bareQueries, &queries,
                                       reinterpret_cast<bool*>(ran.data()));
             return static_cast<double>(nowNanoseconds() - start);
         },
         {}},
        {"tarvix-info's per-CPU reads (`readEveryCpu`)",
         [&] {
             const int64_t start = nowNanoseconds();
             tarvix::info::readEveryCpu(*cpus, *scratch, state, readOn, later);
             return static_cast<double>(nowNanoseconds() - start);
         },
         {}},
    };
    std::vector<Row> wholes = {
        {"tarvix-info's whole reading: every CPU, the system's files, the survey",
         [] { return inFreshProcess(readWholeMachine); }, {}},
#if defined(TARVIX_BENCH_CPUINFO)
        {"cpuinfo `cpuinfo_initialize()`", [] { return inFreshProcess([] { cpuinfo_initialize(); }); }, {}},
#endif
#if defined(TARVIX_BENCH_HWLOC)
        {"hwloc `hwloc_topology_load()`",
         [] {
             return inFreshProcess([] {
                 hwloc_topology_t topology;
                 hwloc_topology_init(&topology);
                 hwloc_topology_load(topology);
                 hwloc_topology_destroy(topology);
             });
         },
         {}},
#endif
    };
    for (std::vector<Row>* rows : {&passes, &wholes}) {
        interleave(rounds, rows->size(), [rows](size_t turn) {
            (*rows)[turn].nanoseconds.push_back((*rows)[turn].run());
            return true;
        });
    }
    printf("\n### Reading every CPU (%zu CPUs this process may run on; median of %d rounds)\n\n",
           allowed.size(), rounds);
    printRows(passes);
    printf("\nEach in a fresh process (fork to exit):\n\n");
    printRows(wholes);
#if !defined(TARVIX_BENCH_CPUINFO)
    printf("\ncpuinfo missing: install libcpuinfo-dev for its row.\n");
#endif
#if !defined(TARVIX_BENCH_HWLOC)
    printf("\nhwloc missing: install libhwloc-dev for its row.\n");
#endif
    return true;
}

}  // namespace bench

