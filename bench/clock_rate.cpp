#include <signal.h>
#include <stdio.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "measurements.h"
#include "platform/hardware.h"

#if defined(TARVIX_BENCH_LIBCPUID)
#include <libcpuid.h>
#endif

namespace bench {

namespace {

// Twice as many busy processes as cores, for a bounded time.
class BusyLoad {
public:
    BusyLoad(long processes, int lifetimeSeconds) {
        fflush(stdout);
        const pid_t parent = getpid();
        for (long i = 0; i < processes; ++i) {
            const pid_t child = fork();
            if (child == 0) {
                spin(parent, lifetimeSeconds);
            }
            if (child > 0) {
                children.push_back(child);
            }
        }
    }
    ~BusyLoad() {
        for (const pid_t child : children) {
            kill(child, SIGKILL);
        }
        for (const pid_t child : children) {
            waitpid(child, nullptr, 0);
        }
    }
    BusyLoad(const BusyLoad&) = delete;
    BusyLoad& operator=(const BusyLoad&) = delete;

    size_t size() const { return children.size(); }

private:
    // Ends with the benchmark, or after its lifetime whatever happens.
    [[noreturn]] static void spin(pid_t parent, int lifetimeSeconds) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        const int64_t end = nowNanoseconds() + int64_t{lifetimeSeconds} * 1000000000;
        volatile uint64_t work = 0;
        while (getppid() == parent && nowNanoseconds() < end) {
            for (int i = 0; i < 1000000; ++i) {
                work = work + i;
            }
        }
        _exit(0);
    }

    std::vector<pid_t> children;
};

struct ClockRun {
    std::vector<double> tarvixMhz;
    std::vector<double> peerMhz;
    std::vector<double> probeOvershootMicroseconds;
    std::vector<double> sleepOvershootMicroseconds;
};

double overshootMicroseconds(int64_t startNanoseconds) {
    return static_cast<double>(nowNanoseconds() - startNanoseconds - 1000000000) / 1000.0;
}

// Each round runs a probe of the shared library, the peer's measurement and a
// bare one-second sleep, in an order that turns round by round.
ClockRun measureClock(const SharedLibrary& library, int rounds) {
    ClockRun run;
    const std::vector<std::function<void()>> turns = {
        [&] {
            const int64_t start = nowNanoseconds();
            library.probe();
            run.probeOvershootMicroseconds.push_back(overshootMicroseconds(start));
            run.tarvixMhz.push_back(library.info->mhz);
            library.shutdown();
        },
        [&] {
#if defined(TARVIX_BENCH_LIBCPUID)
            const int mhz = cpu_clock_measure(1000, 0);
            if (mhz > 0) {
                run.peerMhz.push_back(mhz);
            }
#endif
        },
        [&] {
            const int64_t start = nowNanoseconds();
            tarvix::hardware::sleepMilliseconds(1000);
            run.sleepOvershootMicroseconds.push_back(overshootMicroseconds(start));
        },
    };
    interleave(rounds, turns.size(), [&](size_t turn) {
        turns[turn]();
        return true;
    });
    return run;
}

// Median error in ppm with the range, or the median rate without a reference.
std::string summarise(const std::vector<double>& mhz, const std::optional<double>& referenceMhz) {
    if (mhz.empty()) {
        return "n/a";
    }
    if (!referenceMhz) {
        return format("%.3f MHz", median(mhz));
    }
    std::vector<double> ppm;
    for (const double rate : mhz) {
        ppm.push_back((rate / *referenceMhz - 1.0) * 1e6);
    }
    const auto [low, high] = std::minmax_element(ppm.begin(), ppm.end());
    return format("%+.2f ppm", median(ppm)) + format(" (%+.2f", *low) + format(" .. %+.2f)", *high);
}

void printClock(const ClockRun& idle, const ClockRun& loaded, size_t loadProcesses,
                 const std::optional<double>& referenceMhz, int rounds) {
    printf("\n### Clock rate against the kernel's counter frequency (median of %d probes, range)\n\n",
           rounds);
    printf("| measurement | idle | %zu busy processes |\n|---|---|---|\n", loadProcesses);
    printf("| tarvix `getCPUInfo` (libtarvix.so) | %s | %s |\n",
           summarise(idle.tarvixMhz, referenceMhz).c_str(),
           summarise(loaded.tarvixMhz, referenceMhz).c_str());
#if defined(TARVIX_BENCH_LIBCPUID)
    printf("| libcpuid `cpu_clock_measure(1000, 0)` | %s | %s |\n",
           summarise(idle.peerMhz, referenceMhz).c_str(),
           summarise(loaded.peerMhz, referenceMhz).c_str());
#else
    printf("| libcpuid | missing: install libcpuid-dev | |\n");
#endif

    printf("\n### Overshoot beyond one second (median of %d, quartiles)\n\n", rounds);
    printf("| what | idle | %zu busy processes |\n|---|---|---|\n", loadProcesses);
    const auto microseconds = [](const std::vector<double>& values) {
        return format("%.0f µs", median(values)) + format(" (%.0f", quantile(values, 0.25)) +
               format(" .. %.0f)", quantile(values, 0.75));
    };
    printf("| the sleep alone (`sleepMilliseconds(1000)`) | %s | %s |\n",
           microseconds(idle.sleepOvershootMicroseconds).c_str(),
           microseconds(loaded.sleepOvershootMicroseconds).c_str());
    printf("| a whole probe (`getCPUInfo`) | %s | %s |\n",
           microseconds(idle.probeOvershootMicroseconds).c_str(),
           microseconds(loaded.probeOvershootMicroseconds).c_str());
    const auto beyondSleep = [](const ClockRun& run) {
        return median(run.probeOvershootMicroseconds) - median(run.sleepOvershootMicroseconds);
    };
    printf("| the probe beyond the sleep (medians) | %s | %s |\n",
           format("%+.0f µs", beyondSleep(idle)).c_str(), format("%+.0f µs", beyondSleep(loaded)).c_str());
}

}  // namespace

void reportClockRate(const SharedLibrary& library, int probes, long cores,
                     const std::optional<double>& referenceMhz) {
    const ClockRun idle = measureClock(library, probes);
    ClockRun loaded;
    size_t loadProcesses = 0;
    {
        // Three seconds a round, and a minute to spare.
        const BusyLoad load(2 * cores, 3 * probes + 60);
        loadProcesses = load.size();
        loaded = measureClock(library, probes);
    }
    printClock(idle, loaded, loadProcesses, referenceMhz, probes);
}

}  // namespace bench
