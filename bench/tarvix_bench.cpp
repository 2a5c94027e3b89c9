// The probe measured against the kernel and two peer libraries: the clock rate
// it reports, idle and with every core oversubscribed; how far a whole probe
// overshoots its one-second sleep; and what a probe costs without its sleep,
// interleaved in rounds with the bare identification queries and the peers.
// Prints Markdown tables.
#include <dlfcn.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/timex.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/hardware.h"
#include "replay_seam.h"
#include "tarvix.h"

#if defined(TARVIX_BENCH_LIBCPUID)
#include <libcpuid.h>
#endif
#if defined(TARVIX_BENCH_CPU_FEATURES)
#include <cpuinfo_x86.h>
#endif

namespace {

using tarvix::hardware::queryCpuid;

int64_t nowNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

// Interpolated between the nearest ranks.
double quantile(std::vector<double> values, double fraction) {
    if (values.empty()) {
        return NAN;
    }
    std::sort(values.begin(), values.end());
    const double position = fraction * static_cast<double>(values.size() - 1);
    const auto below = static_cast<size_t>(position);
    const size_t above = std::min(below + 1, values.size() - 1);
    return values[below] + (position - static_cast<double>(below)) * (values[above] - values[below]);
}

double median(std::vector<double> values) {
    return quantile(std::move(values), 0.5);
}

std::string format(const char* pattern, double value) {
    char text[64];
    snprintf(text, sizeof text, pattern, value);
    return text;
}

// ---- The machine and the kernel's own word on the counter -------------------

std::string cpuinfoField(const std::string& field) {
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    while (std::getline(cpuinfo, line)) {
        if (line.compare(0, field.size(), field) == 0) {
            const size_t colon = line.find(':');
            return colon == std::string::npos ? "" : line.substr(colon + 2);
        }
    }
    return "";
}

bool hasCpuFlag(const std::string& flag) {
    std::istringstream flags(cpuinfoField("flags"));
    std::string word;
    while (flags >> word) {
        if (word == flag) {
            return true;
        }
    }
    return false;
}

// Where the kernel knows the counter's frequency (from the processor or the
// hypervisor, not calibrated) /proc/cpuinfo's "cpu MHz" is that frequency;
// elsewhere it is the core's current clock and no reference.
std::optional<double> kernelCounterMhz() {
    const std::string mhz = cpuinfoField("cpu MHz");
    if (!hasCpuFlag("tsc_known_freq") || mhz.empty()) {
        return std::nullopt;
    }
    return std::strtod(mhz.c_str(), nullptr);
}

std::string firstLine(const char* path) {
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line.empty() ? "unknown" : line;
}

void describeMachine(const std::optional<double>& referenceMhz, long cores) {
    printf("Machine: %s, %ld cores; clock source %s.\n", cpuinfoField("model name").c_str(), cores,
           firstLine("/sys/devices/system/clocksource/clocksource0/current_clocksource").c_str());
    if (referenceMhz) {
        printf("Kernel's counter frequency (tsc_known_freq, /proc/cpuinfo): %.3f MHz.\n",
               *referenceMhz);
    } else {
        printf("The kernel reports no known counter frequency (no tsc_known_freq): rates are shown "
               "without an error.\n");
    }
    timex ntp{};
    if (adjtimex(&ntp) != -1) {
        printf("Time synchronisation: %s; CLOCK_MONOTONIC runs %+.3f ppm off CLOCK_MONOTONIC_RAW.\n",
               (ntp.status & STA_UNSYNC) != 0 ? "not synchronised" : "synchronised",
               static_cast<double>(ntp.freq) / 65536.0);
    }
}

// ---- The library as hosts load it ------------------------------------------

struct SharedLibrary {
    void* handle = dlopen(TARVIX_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    void (*probe)() = reinterpret_cast<void (*)()>(symbol("getCPUInfo"));
    void (*shutdown)() = reinterpret_cast<void (*)()>(symbol("lib_shutdown"));
    const ProcInfoRec* info = static_cast<const ProcInfoRec*>(symbol("ProcInfo"));

    void* symbol(const char* name) const {
        return handle != nullptr ? dlsym(handle, name) : nullptr;
    }
    bool loaded() const {
        return probe != nullptr && shutdown != nullptr && info != nullptr && info != &ProcInfo;
    }
};

// ---- Load: twice as many busy processes as cores, for a bounded time -------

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

// ---- 1 and 2: clock rate and overshoot --------------------------------------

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
    for (int round = 0; round < rounds; ++round) {
        for (size_t turn = 0; turn < turns.size(); ++turn) {
            turns[(round + turn) % turns.size()]();
        }
    }
    return run;
}

// Median error in ppm with the range, or the median rate without a reference.
struct RateSummary {
    std::string text;
    double medianPpm;
};

RateSummary summarise(const std::vector<double>& mhz, const std::optional<double>& referenceMhz) {
    if (mhz.empty()) {
        return {"n/a", NAN};
    }
    if (!referenceMhz) {
        return {format("%.3f MHz", median(mhz)), NAN};
    }
    std::vector<double> ppm;
    for (const double rate : mhz) {
        ppm.push_back((rate / *referenceMhz - 1.0) * 1e6);
    }
    const auto [low, high] = std::minmax_element(ppm.begin(), ppm.end());
    const double middle = median(ppm);
    return {format("%+.2f ppm", middle) + format(" (%+.2f", *low) + format(" .. %+.2f)", *high),
            middle};
}

void reportClock(const ClockRun& idle, const ClockRun& loaded, size_t loadProcesses,
                 const std::optional<double>& referenceMhz, int rounds) {
    printf("\n### Clock rate against the kernel's counter frequency (median of %d probes, range)\n\n",
           rounds);
    printf("| measurement | idle | %zu busy processes |\n|---|---|---|\n", loadProcesses);
    const RateSummary tarvixIdle = summarise(idle.tarvixMhz, referenceMhz);
    const RateSummary tarvixLoaded = summarise(loaded.tarvixMhz, referenceMhz);
    printf("| tarvix `getCPUInfo` (libtarvix.so) | %s | %s |\n", tarvixIdle.text.c_str(),
           tarvixLoaded.text.c_str());
#if defined(TARVIX_BENCH_LIBCPUID)
    const RateSummary peerIdle = summarise(idle.peerMhz, referenceMhz);
    const RateSummary peerLoaded = summarise(loaded.peerMhz, referenceMhz);
    printf("| libcpuid `cpu_clock_measure(1000, 0)` | %s | %s |\n", peerIdle.text.c_str(),
           peerLoaded.text.c_str());
#else
    const RateSummary peerIdle{"", NAN};
    const RateSummary peerLoaded{"", NAN};
    printf("| libcpuid | missing: install libcpuid-dev | |\n");
#endif
    if (referenceMhz) {
        const auto closer = [](const RateSummary& ours, const RateSummary& peer) {
            return std::isnan(peer.medianPpm) || std::fabs(ours.medianPpm) < std::fabs(peer.medianPpm);
        };
        const bool met = std::fabs(tarvixIdle.medianPpm) <= 5 && std::fabs(tarvixLoaded.medianPpm) <= 5 &&
                         closer(tarvixIdle, peerIdle) && closer(tarvixLoaded, peerLoaded);
        printf("\nGoal (within 5 ppm idle and loaded, closer than the peer): %s\n",
               met ? "met" : "NOT met");
    }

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
    printf("\nGoal (a probe overshoots no more than the sleep alone, idle and loaded): %s\n",
           beyondSleep(idle) <= 0 && beyondSleep(loaded) <= 0 ? "met" : "NOT met");
}

// ---- 3: the cost of a probe without its sleep ------------------------------

void sink(uint32_t value) {
    static volatile uint32_t sunk;
    sunk = sunk + value;
}

// The leaves a probe of this kind of processor asks for, asked as plainly as
// possible.
void sevenIdentificationQueries() {
    for (const uint32_t leaf : {0u, 0x80000000u, 0x80000001u, 0x80000002u, 0x80000003u,
                                0x80000004u, 1u}) {
        sink(queryCpuid(leaf).eax);
    }
}

// The probe on the real machine through the replay seam, whose sleep returns
// at once; each run starts from an empty list, as a host's first probe does.
void startAfresh() {
    lib_shutdown();
}

struct Contender {
    enum Role { bare, probe, peer, aside };
    Role role;
    const char* name;
    std::function<void()> run;
    // Untimed, before each timed run.
    std::function<void()> prepare;
    std::vector<double> nanoseconds;
};

constexpr bool allPeersBuiltIn =
#if defined(TARVIX_BENCH_CPU_FEATURES) && defined(TARVIX_BENCH_LIBCPUID)
    true;
#else
    false;
#endif

void reportCost(int rounds) {
    std::vector<Contender> contenders;
    contenders.push_back({Contender::bare, "seven identification queries (bare CPUID)", sevenIdentificationQueries, {}, {}});
    contenders.push_back({Contender::probe, "tarvix probe without its sleep (`getCPUInfo`)", getCPUInfo, startAfresh, {}});
#if defined(TARVIX_BENCH_CPU_FEATURES)
    contenders.push_back({Contender::peer, "cpu_features `GetX86Info()`",
                          [] { sink(cpu_features::GetX86Info().family); }, {}, {}});
#endif
#if defined(TARVIX_BENCH_LIBCPUID)
    contenders.push_back({Contender::peer, "libcpuid `cpuid_get_raw_data` + `cpu_identify`",
                          [] {
                              cpu_raw_data_t raw;
                              cpu_id_t id;
                              if (cpuid_get_raw_data(&raw) == 0 && cpu_identify(&raw, &id) == 0) {
                                  sink(static_cast<uint32_t>(id.family));
                              }
                          },
                          {}, {}});
#endif
    // Not a goal, but part of what a probe costs a host.
    contenders.push_back({Contender::aside, "tarvix release of a probe's list (`lib_shutdown`)", lib_shutdown,
                          [] { startAfresh(); getCPUInfo(); }, {}});
    for (Contender& contender : contenders) {
        contender.run();  // one untimed call each: code and data in place
    }
    for (int round = 0; round < rounds; ++round) {
        for (size_t turn = 0; turn < contenders.size(); ++turn) {
            Contender& contender = contenders[(round + turn) % contenders.size()];
            if (contender.prepare) {
                contender.prepare();
            }
            const int64_t start = nowNanoseconds();
            contender.run();
            contender.nanoseconds.push_back(static_cast<double>(nowNanoseconds() - start));
        }
    }

    printf("\n### Cost of one call (median of %d interleaved rounds)\n\n", rounds);
    printf("| call | time | against the bare queries |\n|---|---|---|\n");
    const auto medianOf = [&](Contender::Role role) {
        return median(std::find_if(contenders.begin(), contenders.end(),
                                   [&](const Contender& c) { return c.role == role; })
                          ->nanoseconds);
    };
    const double bare = medianOf(Contender::bare);
    for (const Contender& contender : contenders) {
        const double time = median(contender.nanoseconds);
        printf("| %s | %s | %s |\n", contender.name, format("%.2f µs", time / 1000).c_str(),
               format("%.2fx", time / bare).c_str());
    }
#if !defined(TARVIX_BENCH_CPU_FEATURES)
    printf("| cpu_features | missing: install libcpu-features-dev | |\n");
#endif
#if !defined(TARVIX_BENCH_LIBCPUID)
    printf("| libcpuid | missing: install libcpuid-dev | |\n");
#endif
    const double probe = medianOf(Contender::probe);
    bool met = probe <= 1.4 * bare;
    for (const Contender& contender : contenders) {
        met = met && (contender.role != Contender::peer || probe < median(contender.nanoseconds));
    }
    printf("\nGoal (at most 1.4x the bare queries, below both peers): %s\n",
           !met ? "NOT met" : allPeersBuiltIn ? "met" : "met (without the missing peers)");
}

int argument(int argc, char** argv, const char* name, int fallback) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (strcmp(argv[i], name) == 0) {
            return atoi(argv[i + 1]);
        }
    }
    return fallback;
}

}  // namespace

// This processor, and a virtual clock whose sleep returns at once.
const tarvix::replay::Recording& tarvix::replay::installedRecording() {
    static const tarvix::replay::Recording thisProcessor;
    return thisProcessor;
}

int main(int argc, char** argv) {
    if (argc > 1 && strcmp(argv[1], "--help") == 0) {
        printf("usage: %s [--probes N] [--rounds N]\n"
               "  --probes N  one-second probes per measurement, idle and loaded (default 9; 0 skips)\n"
               "  --rounds N  interleaved rounds of the cost comparison (default 5000)\n",
               argv[0]);
        return 0;
    }
    const int probes = argument(argc, argv, "--probes", 9);
    const int rounds = argument(argc, argv, "--rounds", 5000);
    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    const std::optional<double> referenceMhz = kernelCounterMhz();

    describeMachine(referenceMhz, cores);
#if !defined(TARVIX_BENCH_LIBCPUID)
    printf("Peer missing: libcpuid (Debian libcpuid-dev) was not found when this was configured.\n");
#endif
#if !defined(TARVIX_BENCH_CPU_FEATURES)
    printf("Peer missing: cpu_features (Debian libcpu-features-dev) was not found when this was "
           "configured.\n");
#endif

    if (probes > 0) {
        const SharedLibrary library;
        if (!library.loaded()) {
            fprintf(stderr, "cannot load %s: %s\n", TARVIX_LIBRARY_PATH, dlerror());
            return 1;
        }
        const ClockRun idle = measureClock(library, probes);
        ClockRun loaded;
        size_t loadProcesses = 0;
        {
            // Three seconds a round, and a minute to spare.
            const BusyLoad load(2 * cores, 3 * probes + 60);
            loadProcesses = load.size();
            loaded = measureClock(library, probes);
        }
        reportClock(idle, loaded, loadProcesses, referenceMhz, probes);
    }
    if (rounds > 0) {
        reportCost(rounds);
    }
    return 0;
}
