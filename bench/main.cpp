// The shipped library measured against the kernel and two peer libraries: the
// clock rate it reports, idle and with every core oversubscribed; how far a
// whole probe overshoots its one-second sleep; what a probe costs without its
// sleep, interleaved in rounds with the bare identification queries and the
// peers; how fast tarvix-info decodes dumps, all in one run or one process
// each; and tarvix-info's other modes. Prints Markdown tables.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "measurements.h"
#include "sleep_interposer.h"

namespace {

constexpr int decodingRepetitions = 3;

struct Options {
    int probes = 9;
    int rounds = 5000;
    int dumps = 3000;
    int cpuRounds = 30;
};

void printUsage(const char* program) {
    printf("usage: %s [--probes N] [--rounds N] [--dumps N] [--cpu-rounds N]\n"
           "  --probes N  one-second probes per measurement, idle and loaded (default 9; 0 skips)\n"
           "  --rounds N  interleaved rounds of the cost comparison (default 5000; 0 skips)\n"
           "  --dumps N   dump files tarvix-info decodes, %d times each way, and ten times as many\n"
           "              for --baseline (default 3000; 0 skips both tables)\n"
           "  --cpu-rounds N  rounds of reading every CPU against its peers (default 30; 0 skips)\n",
           program, decodingRepetitions);
}

// A count of at most a million, all digits.
bool parseCount(const char* text, int& count) {
    if (*text == '\0' || strspn(text, "0123456789") != strlen(text) || strlen(text) > 7) {
        return false;
    }
    count = atoi(text);
    return count <= 1000000;
}

// 0 to go on, otherwise the exit status.
int parseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const char* const option = argv[i];
        if (strcmp(option, "--help") == 0) {
            printUsage(argv[0]);
            exit(0);
        }
        int* const value = strcmp(option, "--probes") == 0   ? &options.probes
                           : strcmp(option, "--rounds") == 0 ? &options.rounds
                           : strcmp(option, "--dumps") == 0  ? &options.dumps
                           : strcmp(option, "--cpu-rounds") == 0 ? &options.cpuRounds
                                                             : nullptr;
        if (value == nullptr) {
            fprintf(stderr, "tarvix_bench: unknown option '%s' (--help lists them)\n", option);
            return 2;
        }
        if (i + 1 >= argc || !parseCount(argv[i + 1], *value)) {
            fprintf(stderr, "tarvix_bench: %s takes a count from 0 to 1000000\n", option);
            return 2;
        }
        ++i;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (const int status = bench::timeFirstReading(argc, argv); status >= 0) {
        return status;
    }
    Options options;
    if (const int status = parseOptions(argc, argv, options); status != 0) {
        return status;
    }
    if (!bench::realSleepFound()) {
        fprintf(stderr, "the C library's nanosleep is not to be found\n");
        return 1;
    }
    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    const std::optional<double> referenceMhz = bench::kernelCounterMhz();
    bench::describeMachine(referenceMhz, cores);
#if !defined(TARVIX_BENCH_LIBCPUID)
    printf("Peer missing: libcpuid (Debian libcpuid-dev) was not found when this was configured.\n");
#endif
#if !defined(TARVIX_BENCH_CPU_FEATURES)
    printf("Peer missing: cpu_features (Debian libcpu-features-dev) was not found when this was "
           "configured.\n");
#endif

    const bench::SharedLibrary library;
    if (!library.loaded()) {
        fprintf(stderr, "cannot load %s\n", TARVIX_LIBRARY_PATH);
        return 1;
    }
    bool measured = true;
    if (options.probes > 0) {
        bench::reportClockRate(library, options.probes, cores, referenceMhz);
    }
    if (options.rounds > 0) {
        measured = bench::reportProbeCost(library, options.rounds) && measured;
    }
    if (options.dumps > 0) {
        const auto dumps = static_cast<size_t>(options.dumps);
        measured = bench::reportDumpDecoding(dumps, decodingRepetitions) && measured;
        measured = bench::reportInfoModes(dumps, decodingRepetitions) && measured;
    }
    if (options.cpuRounds > 0) {
        measured = bench::reportEveryCpu(options.cpuRounds) && measured;
    }
    measured = bench::reportDetailCost(options.rounds, static_cast<size_t>(options.dumps),
                                       decodingRepetitions) && measured;
    return measured ? 0 : 1;
}
