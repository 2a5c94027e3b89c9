#include <stdio.h>

#include "dump_files.h"
#include "measurements.h"

namespace bench {

bool reportDumpDecoding(size_t count, int repetitions) {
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
    const bool ran = interleave(repetitions, ways.size(), [&](size_t turn) {
        Way& way = ways[turn];
        const int64_t start = nowNanoseconds();
        if (const int status = way.run(); status != 0) {
            fprintf(stderr, "%s failed (exit status %d) in %s\n", TARVIX_INFO_PATH, status, way.name);
            return false;
        }
        way.seconds.push_back(static_cast<double>(nowNanoseconds() - start) / 1e9);
        return true;
    });
    if (!ran) {
        return false;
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

}  // namespace bench
