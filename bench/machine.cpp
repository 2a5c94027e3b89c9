#include <stdio.h>
#include <sys/timex.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "measurements.h"

namespace bench {

namespace {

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

}  // namespace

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

namespace {

std::string firstLine(const char* path) {
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line.empty() ? "unknown" : line;
}

}  // namespace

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

}  // namespace bench
