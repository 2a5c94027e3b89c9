// The detail library as hosts use it, against the bare instructions its first
// reading issues and the peers' own readings: the first reading in a fresh
// process each time (the library reads once per process, as cpuinfo does),
// has() on the cached answer (called through dlsym's pointer, linked, and
// inline over the exported words), and loading a dump against tarvix-info.
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include "dump_files.h"
#include "measurements.h"
#include "platform/hardware.h"
#include "replay_seam.h"
#include "tarvix/detail.h"
#include "this_processor.h"

#if defined(TARVIX_BENCH_CPU_FEATURES)
#include <cpuinfo_x86.h>
#endif
#if defined(TARVIX_BENCH_CPUINFO)
#include <cpuinfo.h>
#endif

namespace bench {

namespace {

struct DetailLibrary {
    DetailLibrary() : handle(dlopen(TARVIX_DETAIL_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL)) {
        if (handle != nullptr) {
            readThis = reinterpret_cast<const tarvix_detail* (*)()>(dlsym(handle, "tarvix_detail_this"));
            has = reinterpret_cast<int (*)(const tarvix_detail*, int)>(dlsym(handle, "tarvix_detail_has"));
            fromName = reinterpret_cast<int (*)(const char*)>(dlsym(handle, "tarvix_feature_from_name"));
            load = reinterpret_cast<tarvix_detail* (*)(const char*, char*, size_t)>(
                dlsym(handle, "tarvix_detail_load"));
            release = reinterpret_cast<void (*)(tarvix_detail*)>(dlsym(handle, "tarvix_detail_free"));
            hypervisors = reinterpret_cast<int (*)(const tarvix_detail*)>(
                dlsym(handle, "tarvix_detail_hypervisor_count"));
        }
    }
    bool loaded() const {
        return readThis != nullptr && has != nullptr && fromName != nullptr && load != nullptr &&
               release != nullptr && hypervisors != nullptr;
    }
    void* handle;
    const tarvix_detail* (*readThis)() = nullptr;
    int (*has)(const tarvix_detail*, int) = nullptr;
    int (*fromName)(const char*) = nullptr;
    tarvix_detail* (*load)(const char*, char*, size_t) = nullptr;
    void (*release)(tarvix_detail*) = nullptr;
    int (*hypervisors)(const tarvix_detail*) = nullptr;
};

struct Leaf {
    uint32_t leaf;
    uint32_t subLeaf;
};

// Every query the library's reading issues, in order, as it issues them:
// the reading run here on a machine that writes each one down.
std::vector<Leaf> issued;

tarvix::platform::CpuidLeaf writtenDown(uint32_t leaf, uint32_t subLeaf) {
    issued.push_back({leaf, subLeaf});
    return tarvix::hardware::queryCpuid(leaf, subLeaf);
}

const tarvix::replay::LiveMachine writingMachine = {
    tarvix::hardware::hasIdentificationInstruction,
    writtenDown,
    tarvix::hardware::readEnabledStates,
    tarvix::hardware::readStatePermissions,
    tarvix::hardware::readTimestampCounter,
    tarvix::hardware::monotonicClockNow,
    tarvix::hardware::sleepMilliseconds,
};

// The queries of the library's first call (its features), or of that call
// and the machine around them (readDecodedLeaves: both steps).
std::vector<Leaf> queriesOfTheReading(bool withMachine) {
    static tarvix::replay::RecordedProcessor leaves;
    tarvix::detail::RegisterState state;
    static tarvix::detail::Detail decoded;
    issued.clear();
    tarvix::replay::useLiveMachine(writingMachine);
    if (withMachine) {
        tarvix::reading::readDecodedLeaves(leaves, state, decoded);
    } else {
        tarvix::reading::readFeatureLeaves(leaves, state, decoded);
    }
    tarvix::replay::useLiveMachine(tarvix::replay::realMachine());
    return issued;
}

struct Contender {
    std::string name;
    std::function<void()> run;
    std::vector<double> nanoseconds;
};

void printAgainstFirst(const std::vector<Contender>& contenders, const char* unit, double scale,
                       const char* against) {
    printf("| call | time | against %s |\n|---|---|---|\n", against);
    const double first = median(contenders.front().nanoseconds);
    for (const Contender& contender : contenders) {
        const double time = median(contender.nanoseconds);
        printf("| %s | %s | %s |\n", contender.name.c_str(), format(unit, time / scale).c_str(),
               format("%.2fx", time / first).c_str());
    }
}

// The first readings compared, in two tables: the library's first call
// (the features) against its bare queries and cpu_features' features; that
// call with the machine around them (this CPU's caches, topology,
// hypervisors and frequencies, which the first hypervisor_count reads)
// against its bare queries, cpu_features with its caches and cpuinfo.
struct FirstReadings {
    std::vector<Contender> features, whole;
};

Contender bareQueries(const std::vector<Leaf>& leaves) {
    return {"the " + std::to_string(leaves.size()) + " CPUID queries and the XGETBV it issues (bare)",
            [leaves] {
                for (const Leaf& leaf : leaves) {
                    sink(tarvix::hardware::queryCpuid(leaf.leaf, leaf.subLeaf).eax);
                }
                sink(static_cast<uint32_t>(tarvix::hardware::readEnabledStates()));
            },
            {}};
}

FirstReadings firstReadings(const DetailLibrary& library, const std::vector<Leaf>& featureLeaves,
                            const std::vector<Leaf>& wholeLeaves) {
    FirstReadings readings;
    readings.features.push_back(bareQueries(featureLeaves));
    readings.features.push_back({"tarvix detail first `tarvix_detail_this()`",
                                 [&library] { sink(library.readThis() != nullptr); }, {}});
    readings.whole.push_back(bareQueries(wholeLeaves));
    readings.whole.push_back({"tarvix detail first `tarvix_detail_this()` + `tarvix_detail_hypervisor_count()`",
                              [&library] { sink(static_cast<uint32_t>(library.hypervisors(library.readThis()))); },
                              {}});
#if defined(TARVIX_BENCH_CPU_FEATURES)
    readings.features.push_back({"cpu_features `GetX86Info()`",
                                 [] { sink(static_cast<uint32_t>(cpu_features::GetX86Info().family)); }, {}});
    readings.whole.push_back({"cpu_features `GetX86Info()` + `GetX86CacheInfo()`",
                              [] {
                                  sink(static_cast<uint32_t>(cpu_features::GetX86Info().family));
                                  sink(static_cast<uint32_t>(cpu_features::GetX86CacheInfo().size));
                              },
                              {}});
#endif
#if defined(TARVIX_BENCH_CPUINFO)
    readings.whole.push_back({"cpuinfo `cpuinfo_initialize()`", [] { sink(cpuinfo_initialize()); }, {}});
#endif
    return readings;
}

// Contender number turn of both tables, the features' first.
Contender& contenderOf(FirstReadings& readings, size_t turn) {
    return turn < readings.features.size() ? readings.features[turn]
                                           : readings.whole[turn - readings.features.size()];
}

// The queries, written as LEAF.SUBLEAF in hexadecimal, for a child to run.
std::string written(const std::vector<Leaf>& leaves) {
    std::string text;
    for (const Leaf& leaf : leaves) {
        char one[24];
        snprintf(one, sizeof one, "%x.%x,", leaf.leaf, leaf.subLeaf);
        text += one;
    }
    return text;
}

std::vector<Leaf> readBack(const char* text) {
    std::vector<Leaf> leaves;
    unsigned leaf = 0, subLeaf = 0;
    int used = 0;
    while (sscanf(text, "%x.%x,%n", &leaf, &subLeaf, &used) == 2 && used > 0) {
        leaves.push_back({leaf, subLeaf});
        text += used;
    }
    return leaves;
}

// The option under which this program, started anew, times one of them.
constexpr const char* firstReadingOption = "--time-first-reading";

// A first reading timed in a process started anew (fork and exec, as a
// host starts): nothing of this process's own state is in it, and the bare
// queries, found here, are given to it. Nanoseconds, or -1 when the child
// failed.
double timedInFreshProcess(size_t contender, const std::string& featureLeaves, const std::string& wholeLeaves) {
    int ends[2];
    if (pipe(ends) != 0) {
        return -1;
    }
    const std::string number = std::to_string(contender);
    const pid_t child = fork();
    if (child == 0) {
        close(ends[0]);
        if (dup2(ends[1], STDOUT_FILENO) < 0) {
            _exit(1);
        }
        execl("/proc/self/exe", "tarvix_bench", firstReadingOption, number.c_str(), featureLeaves.c_str(),
              wholeLeaves.c_str(), nullptr);
        _exit(1);
    }
    close(ends[1]);
    char text[64] = {};
    const ssize_t got = child < 0 ? -1 : read(ends[0], text, sizeof text - 1);
    close(ends[0]);
    int status = 0;
    if (child > 0) {
        waitpid(child, &status, 0);
    }
    char* end = nullptr;
    const double nanoseconds = got > 0 ? strtod(text, &end) : -1;
    return got > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? nanoseconds : -1;
}

bool reportFirstReading(const DetailLibrary& library, int rounds) {
    const std::vector<Leaf> featureLeaves = queriesOfTheReading(false);
    const std::vector<Leaf> wholeLeaves = queriesOfTheReading(true);
    if (featureLeaves.empty()) {
        fprintf(stderr, "the reading issued no query on this processor\n");
        return false;
    }
    FirstReadings readings = firstReadings(library, featureLeaves, wholeLeaves);
    const std::string featuresWritten = written(featureLeaves), wholeWritten = written(wholeLeaves);
    const bool ran = interleave(rounds, readings.features.size() + readings.whole.size(), [&](size_t turn) {
        const double nanoseconds = timedInFreshProcess(turn, featuresWritten, wholeWritten);
        contenderOf(readings, turn).nanoseconds.push_back(nanoseconds);
        return nanoseconds >= 0;
    });
    if (!ran) {
        fprintf(stderr, "a child process of the first-reading rounds failed\n");
        return false;
    }
    printf("\n### The detail library's first reading, each in a process started anew (median of "
           "%d interleaved rounds)\n\n", rounds);
    printAgainstFirst(readings.features, "%.2f µs", 1000, "the bare instructions");
    printf("\nWith the machine around the features, which the library reads on the first call that asks:\n\n");
    printAgainstFirst(readings.whole, "%.2f µs", 1000, "the bare instructions");
#if !defined(TARVIX_BENCH_CPU_FEATURES)
    printf("| cpu_features | missing: install libcpu-features-dev | |\n");
#endif
#if !defined(TARVIX_BENCH_CPUINFO)
    printf("| cpuinfo | missing: install libcpuinfo-dev | |\n");
#endif
    return true;
}

void reportHas(const DetailLibrary& library, int rounds) {
    constexpr int calls = 1000000;
    const tarvix_detail* here = library.readThis();
    const int avx2 = library.fromName("avx2");
    std::vector<Contender> contenders;
    // The function, the detail and the feature in locals, as a host holds
    // them: read through the closure, each would be read again after every
    // call, which may have changed them for all the compiler knows.
    contenders.push_back({"tarvix `tarvix_detail_has(here, avx2)` through `dlsym`'s pointer",
                          [&] {
                              const auto has = library.has;
                              const tarvix_detail* const detail = here;
                              const int feature = avx2;
                              int found = 0;
                              for (int call = 0; call < calls; ++call) {
                                  found += has(detail, feature);
                              }
                              sink(static_cast<uint32_t>(found));
                          },
                          {}});
    // As a host linked against the library calls it: through its PLT entry.
    contenders.push_back({"tarvix `tarvix_detail_has(here, avx2)`, linked",
                          [&] {
                              const tarvix_detail* const detail = here;
                              const int feature = avx2;
                              int found = 0;
                              for (int call = 0; call < calls; ++call) {
                                  found += tarvix_detail_has(detail, feature);
                              }
                              sink(static_cast<uint32_t>(found));
                          },
                          {}});
    tarvix_feature_words words = {sizeof words, 0, nullptr, nullptr};
    tarvix_detail_feature_words(here, &words);
    contenders.push_back({"tarvix `tarvix_words_has(&words, avx2)`, inline in the host",
                          [&] {
                              int found = 0;
                              for (int call = 0; call < calls; ++call) {
                                  // Read anew each call, as the field read below is.
                                  const tarvix_feature_words* read = &words;
                                  asm volatile("" : "+r"(read));
                                  found += tarvix_words_has(read, avx2);
                              }
                              sink(static_cast<uint32_t>(found));
                          },
                          {}});
#if defined(TARVIX_BENCH_CPU_FEATURES)
    static const cpu_features::X86Info info = cpu_features::GetX86Info();
    contenders.push_back({"cpu_features field read `info.features.avx2`",
                          [&] {
                              int found = 0;
                              for (int call = 0; call < calls; ++call) {
                                  const volatile cpu_features::X86Info* read = &info;
                                  found += read->features.avx2;
                              }
                              sink(static_cast<uint32_t>(found));
                          },
                          {}});
#endif
    interleave(rounds, contenders.size(), [&](size_t turn) {
        const int64_t start = nowNanoseconds();
        contenders[turn].run();
        contenders[turn].nanoseconds.push_back(static_cast<double>(nowNanoseconds() - start) / calls);
        return true;
    });
    printf("\n### `has()` on the cached answer (median of %d interleaved rounds of %d calls)\n\n",
           rounds, calls);
    printAgainstFirst(contenders, "%.2f ns", 1, "tarvix");
}

bool reportDumpLoading(const DetailLibrary& library, size_t count, int repetitions) {
    const DumpFiles dumps(count);
    if (!dumps.problem.empty()) {
        fprintf(stderr, "no dumps to load: %s\n", dumps.problem.c_str());
        return false;
    }
    std::vector<std::string> allInOne{"--detail", "--json", "--load"};
    allInOne.insert(allInOne.end(), dumps.paths.begin(), dumps.paths.end());
    bool failed = false;
    std::vector<Contender> contenders;
    contenders.push_back({"tarvix-info `--detail --json --load FILE...`, one run for all",
                          [&] { failed = runInfoCommand(allInOne) != 0 || failed; }, {}});
    contenders.push_back({"tarvix detail `tarvix_detail_load` and `_free`",
                          [&] {
                              for (const std::string& path : dumps.paths) {
                                  tarvix_detail* loaded = library.load(path.c_str(), nullptr, 0);
                                  failed = loaded == nullptr || failed;
                                  library.release(loaded);
                              }
                          },
                          {}});
    interleave(repetitions, contenders.size(), [&](size_t turn) {
        const int64_t start = nowNanoseconds();
        contenders[turn].run();
        contenders[turn].nanoseconds.push_back(static_cast<double>(nowNanoseconds() - start) /
                                               static_cast<double>(dumps.paths.size()));
        return !failed;
    });
    if (failed) {
        fprintf(stderr, "a dump did not load\n");
        return false;
    }
    printf("\n### Loading a dump, per dump (%zu files: the %zu recorded processors in turn; "
           "median of %d runs)\n\n", dumps.paths.size(), dumps.processorCount, repetitions);
    printAgainstFirst(contenders, "%.2f µs", 1000, "tarvix-info");
    return true;
}

}  // namespace

int timeFirstReading(int argc, char** argv) {
    if (argc != 5 || strcmp(argv[1], firstReadingOption) != 0) {
        return -1;
    }
    const size_t turn = strtoul(argv[2], nullptr, 10);
    const DetailLibrary library;
    // The contenders run nothing of theirs before the clock starts.
    FirstReadings readings = firstReadings(library, readBack(argv[3]), readBack(argv[4]));
    if (!library.loaded() || turn >= readings.features.size() + readings.whole.size()) {
        return 1;
    }
    const Contender& contender = contenderOf(readings, turn);
    const int64_t start = nowNanoseconds();
    contender.run();
    printf("%.0f\n", static_cast<double>(nowNanoseconds() - start));
    return 0;
}

bool reportDetailCost(int rounds, size_t dumps, int repetitions) {
    const DetailLibrary library;
    if (!library.loaded()) {
        fprintf(stderr, "cannot load %s\n", TARVIX_DETAIL_LIBRARY_PATH);
        return false;
    }
    bool measured = rounds <= 0 || reportFirstReading(library, rounds / 10 > 0 ? rounds / 10 : 1);
    if (rounds > 0) {
        reportHas(library, rounds / 100 > 0 ? rounds / 100 : 1);
    }
    if (dumps > 0) {
        measured = reportDumpLoading(library, dumps, repetitions) && measured;
    }
    return measured;
}

}  // namespace bench
