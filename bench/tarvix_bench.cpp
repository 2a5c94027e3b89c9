// The shipped library measured against the kernel and two peer libraries: the
// clock rate it reports, idle and with every core oversubscribed; how far a
// whole probe overshoots its one-second sleep; what a probe costs without its
// sleep, interleaved in rounds with the bare identification queries and the
// peers; and how fast tarvix-info decodes dumps, all in one run or one process
// each. Prints Markdown tables.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/timex.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/hardware.h"
#include "support/probed_leaves.h"
#include "tarvix.h"

#if defined(TARVIX_BENCH_LIBCPUID)
#include <libcpuid.h>
#endif
#if defined(TARVIX_BENCH_CPU_FEATURES)
#include <cpuinfo_x86.h>
#endif

namespace {

// ---- The library's sleep, taken out for the cost rounds --------------------

// libtarvix sleeps with nanosleep. This executable exports a nanosleep of its
// own, which the library's call binds to ahead of the C library's: it returns
// at once while sleepsReturnAtOnce is set and otherwise forwards.
using Nanosleep = int (*)(const timespec*, timespec*);
const auto realNanosleep = reinterpret_cast<Nanosleep>(dlsym(RTLD_NEXT, "nanosleep"));
std::atomic<bool> sleepsReturnAtOnce{false};
std::atomic<unsigned long> sleepsTakenOut{0};

class SleepsTakenOut {
public:
    SleepsTakenOut() { sleepsReturnAtOnce = true; }
    ~SleepsTakenOut() { sleepsReturnAtOnce = false; }
    SleepsTakenOut(const SleepsTakenOut&) = delete;
    SleepsTakenOut& operator=(const SleepsTakenOut&) = delete;
};

}  // namespace

extern "C" int nanosleep(const timespec* request, timespec* remaining) {
    if (sleepsReturnAtOnce) {
        ++sleepsTakenOut;
        return 0;
    }
    return realNanosleep(request, remaining);
}

namespace {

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
    bool loaded() const { return probe != nullptr && shutdown != nullptr && info != nullptr; }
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

void reportClock(const ClockRun& idle, const ClockRun& loaded, size_t loadProcesses,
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

// ---- 3: the cost of a probe without its sleep ------------------------------

void sink(uint32_t value) {
    static volatile uint32_t sunk;
    sunk = sunk + value;
}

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

// False when the library's sleep did not reach this executable's nanosleep.
bool reportCost(const SharedLibrary& library, int rounds) {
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
    if (sleepsTakenOut == 0) {
        fprintf(stderr,
                "%s sleeps without calling this benchmark's nanosleep, so its probe cannot be "
                "timed without the sleep\n",
                TARVIX_LIBRARY_PATH);
        return false;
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

// ---- 4: decoding dumps with tarvix-info ------------------------------------

// The recorded processors, copied in turn to as many files as asked in a
// folder of their own, which goes with them.
class DumpFiles {
public:
    explicit DumpFiles(size_t count) {
        std::error_code error;
        std::vector<std::filesystem::path> processors;
        for (std::filesystem::directory_iterator entry(TARVIX_PROCESSOR_DIR, error), end;
             !error && entry != end; entry.increment(error)) {
            if (entry->path().extension() == ".txt") {
                processors.push_back(entry->path());
            }
        }
        if (error) {
            problem = std::string("cannot read ") + TARVIX_PROCESSOR_DIR + ": " + error.message();
            return;
        }
        std::sort(processors.begin(), processors.end());
        std::vector<std::string> texts;
        for (const auto& processor : processors) {
            std::ifstream file(processor, std::ios::binary);
            texts.emplace_back(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        }
        processorCount = texts.size();
        if (texts.empty()) {
            problem = std::string("no recorded processors (*.txt) in ") + TARVIX_PROCESSOR_DIR;
            return;
        }
        const std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
        if (error) {
            problem = "no temporary folder: " + error.message();
            return;
        }
        std::string pattern = (temporary / "tarvix-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            problem = "cannot make a folder " + pattern + ": " + strerror(errno);
            return;
        }
        folder = pattern;
        for (size_t i = 0; i < count; ++i) {
            const std::string& text = texts[i % texts.size()];
            paths.push_back((folder / (std::to_string(i) + ".txt")).string());
            if (!(std::ofstream(paths.back(), std::ios::binary) << text)) {
                problem = "cannot write " + paths.back();
                return;
            }
            bytes += text.size();
        }
    }
    ~DumpFiles() {
        if (!folder.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        }
    }
    DumpFiles(const DumpFiles&) = delete;
    DumpFiles& operator=(const DumpFiles&) = delete;

    // Empty when every file is written.
    std::string problem;
    std::filesystem::path folder;
    std::vector<std::string> paths;
    size_t processorCount = 0;
    size_t bytes = 0;
};

// Runs tarvix-info with these arguments, its output thrown away: its exit
// status, or -1 when it could not start or did not end by itself.
int runInfoCommand(const std::vector<std::string>& arguments) {
    std::vector<char*> argv{const_cast<char*>(TARVIX_INFO_PATH)};
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t toNowhere;
    posix_spawn_file_actions_init(&toNowhere);
    posix_spawn_file_actions_addopen(&toNowhere, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int failure = posix_spawn(&child, TARVIX_INFO_PATH, &toNowhere, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&toNowhere);
    int status = 0;
    if (failure != 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

// False when tarvix-info failed; it has said why on standard error.
bool reportDecoding(size_t count, int repetitions) {
    const DumpFiles dumps(count);
    if (!dumps.problem.empty()) {
        fprintf(stderr, "no dumps to decode: %s\n", dumps.problem.c_str());
        return false;
    }
    std::vector<std::string> allInOne{"--json", "--load"};
    allInOne.insert(allInOne.end(), dumps.paths.begin(), dumps.paths.end());
    struct Way {
        const char* name;
        std::function<int()> run;
        std::vector<double> seconds;
    };
    std::vector<Way> ways = {
        {"one run for all (`tarvix-info --json --load FILE...`)", [&] { return runInfoCommand(allInOne); }, {}},
        {"one process per dump (`tarvix-info --json --load FILE`)",
         [&] {
             for (const std::string& path : dumps.paths) {
                 if (const int status = runInfoCommand({"--json", "--load", path}); status != 0) {
                     return status;
                 }
             }
             return 0;
         },
         {}},
    };
    for (int repetition = 0; repetition < repetitions; ++repetition) {
        for (size_t turn = 0; turn < ways.size(); ++turn) {
            Way& way = ways[(repetition + turn) % ways.size()];
            const int64_t start = nowNanoseconds();
            if (const int status = way.run(); status != 0) {
                fprintf(stderr, "%s failed (exit status %d) in %s\n", TARVIX_INFO_PATH, status, way.name);
                return false;
            }
            way.seconds.push_back(static_cast<double>(nowNanoseconds() - start) / 1e9);
        }
    }

    printf("\n### Decoding dumps with tarvix-info (%zu files: the %zu recorded processors in turn, "
           "%.2f MB; median of %d runs, output to /dev/null)\n\n",
           dumps.paths.size(), dumps.processorCount, static_cast<double>(dumps.bytes) / 1e6, repetitions);
    printf("| how | wall time | dumps per second | MB of dump text per second |\n|---|---|---|---|\n");
    for (const Way& way : ways) {
        const double seconds = median(way.seconds);
        printf("| %s | %s | %s | %s |\n", way.name, format("%.3f s", seconds).c_str(),
               format("%.0f", static_cast<double>(dumps.paths.size()) / seconds).c_str(),
               format("%.2f", static_cast<double>(dumps.bytes) / 1e6 / seconds).c_str());
    }
    return true;
}

constexpr int decodingRepetitions = 3;

int argument(int argc, char** argv, const char* name, int fallback) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (strcmp(argv[i], name) == 0) {
            return atoi(argv[i + 1]);
        }
    }
    return fallback;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && strcmp(argv[1], "--help") == 0) {
        printf("usage: %s [--probes N] [--rounds N] [--dumps N]\n"
               "  --probes N  one-second probes per measurement, idle and loaded (default 9; 0 skips)\n"
               "  --rounds N  interleaved rounds of the cost comparison (default 5000; 0 skips)\n"
               "  --dumps N   dump files tarvix-info decodes, %d times each way (default 3000; 0 skips)\n",
               argv[0], decodingRepetitions);
        return 0;
    }
    const int probes = argument(argc, argv, "--probes", 9);
    const int rounds = argument(argc, argv, "--rounds", 5000);
    const int dumps = argument(argc, argv, "--dumps", 3000);
    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    const std::optional<double> referenceMhz = kernelCounterMhz();
    if (realNanosleep == nullptr) {
        fprintf(stderr, "the C library's nanosleep is not to be found: %s\n", dlerror());
        return 1;
    }

    describeMachine(referenceMhz, cores);
#if !defined(TARVIX_BENCH_LIBCPUID)
    printf("Peer missing: libcpuid (Debian libcpuid-dev) was not found when this was configured.\n");
#endif
#if !defined(TARVIX_BENCH_CPU_FEATURES)
    printf("Peer missing: cpu_features (Debian libcpu-features-dev) was not found when this was "
           "configured.\n");
#endif

    const SharedLibrary library;
    if (!library.loaded()) {
        fprintf(stderr, "cannot load %s: %s\n", TARVIX_LIBRARY_PATH, dlerror());
        return 1;
    }
    bool measured = true;
    if (probes > 0) {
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
        measured = reportCost(library, rounds) && measured;
    }
    if (dumps > 0) {
        measured = reportDecoding(static_cast<size_t>(dumps), decodingRepetitions) && measured;
    }
    return measured ? 0 : 1;
}
