#include <stdio.h>

#include <iterator>

#include "measurements.h"
#include "platform/hardware.h"
#include "sleep_interposer.h"
#include "support/probed_leaves.h"

#if defined(TARVIX_BENCH_LIBCPUID)
#include <libcpuid.h>
#endif
#if defined(TARVIX_BENCH_CPU_FEATURES)
#include <cpuinfo_x86.h>
#endif

namespace bench {

namespace {

// The leaves a probe of a processor that has them all asks for, asked as
// plainly as possible.
void bareIdentificationQueries() {
    for (const uint32_t leaf : tarvix::testing::probedLeaves) {
        sink(tarvix::hardware::queryCpuid(leaf).eax);
    }
}

struct Contender {
    std::string name;
    std::function<void()> run;
    // Untimed, before each timed run.
    std::function<void()> prepare;
    std::vector<double> nanoseconds;
};

}  // namespace

bool reportProbeCost(const SharedLibrary& library, int rounds) {
    std::vector<Contender> contenders;
    // The first is what the others are set against.
    contenders.push_back({"the " + std::to_string(std::size(tarvix::testing::probedLeaves)) +
                              " identification queries of a probe (bare CPUID)",
                          bareIdentificationQueries, {}, {}});
    // Each probe starts from an empty list, as a host's first probe does.
    contenders.push_back({"tarvix probe without its sleep (`getCPUInfo`)", library.probe,
                          library.shutdown, {}});
#if defined(TARVIX_BENCH_CPU_FEATURES)
    contenders.push_back({"cpu_features `GetX86Info()`",
                          [] { sink(cpu_features::GetX86Info().family); }, {}, {}});
#endif
#if defined(TARVIX_BENCH_LIBCPUID)
    contenders.push_back({"libcpuid `cpuid_get_raw_data` + `cpu_identify`",
                          [] {
                              cpu_raw_data_t raw;
                              cpu_id_t id;
                              if (cpuid_get_raw_data(&raw) == 0 && cpu_identify(&raw, &id) == 0) {
                                  sink(static_cast<uint32_t>(id.family));
                              }
                          },
                          {}, {}});
#endif
    // Also part of what a probe costs a host.
    contenders.push_back({"tarvix release of a probe's list (`lib_shutdown`)", library.shutdown,
                          [&] {
                              library.shutdown();
                              library.probe();
                          },
                          {}});

    const SleepsTakenOut instantSleeps;
    for (Contender& contender : contenders) {
        contender.run();  // one untimed call each: code and data in place
    }
    if (sleepsTakenOut() == 0) {
        fprintf(stderr,
                "%s sleeps without calling this benchmark's nanosleep, so its probe cannot be "
                "timed without the sleep\n",
                TARVIX_LIBRARY_PATH);
        return false;
    }
    interleave(rounds, contenders.size(), [&](size_t turn) {
        Contender& contender = contenders[turn];
        if (contender.prepare) {
            contender.prepare();
        }
        const int64_t start = nowNanoseconds();
        contender.run();
        contender.nanoseconds.push_back(static_cast<double>(nowNanoseconds() - start));
        return true;
    });

    printf("\n### Cost of one call (median of %d interleaved rounds)\n\n", rounds);
    printf("| call | time | against the bare queries |\n|---|---|---|\n");
    const double bare = median(contenders.front().nanoseconds);
    for (const Contender& contender : contenders) {
        const double time = median(contender.nanoseconds);
        printf("| %s | %s | %s |\n", contender.name.c_str(), format("%.2f µs", time / 1000).c_str(),
               format("%.2fx", time / bare).c_str());
    }
#if !defined(TARVIX_BENCH_CPU_FEATURES)
    printf("| cpu_features | missing: install libcpu-features-dev | |\n");
#endif
#if !defined(TARVIX_BENCH_LIBCPUID)
    printf("| libcpuid | missing: install libcpuid-dev | |\n");
#endif
    return true;
}

}  // namespace bench
