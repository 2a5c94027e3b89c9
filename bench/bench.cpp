#include "bench.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <math.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

namespace bench {

int64_t nowNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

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

void sink(uint32_t value) {
    static volatile uint32_t sunk;
    sunk = sunk + value;
}

bool interleave(int rounds, size_t count, const std::function<bool(size_t turn)>& run) {
    for (int round = 0; round < rounds; ++round) {
        for (size_t turn = 0; turn < count; ++turn) {
            if (!run((static_cast<size_t>(round) + turn) % count)) {
                return false;
            }
        }
    }
    return true;
}

SharedLibrary::SharedLibrary()
    : handle(dlopen(TARVIX_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL)),
      probe(reinterpret_cast<void (*)()>(symbol("getCPUInfo"))),
      shutdown(reinterpret_cast<void (*)()>(symbol("lib_shutdown"))),
      info(static_cast<const ProcInfoRec*>(symbol("ProcInfo"))) {}

void* SharedLibrary::symbol(const char* name) const {
    return handle != nullptr ? dlsym(handle, name) : nullptr;
}

int runProgram(const std::string& path, const std::vector<std::string>& arguments, bool quiet) {
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t toNowhere;
    posix_spawn_file_actions_init(&toNowhere);
    posix_spawn_file_actions_addopen(&toNowhere, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (quiet) {
        posix_spawn_file_actions_addopen(&toNowhere, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    pid_t child = 0;
    const int failure = posix_spawnp(&child, path.c_str(), &toNowhere, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&toNowhere);
    int status = 0;
    if (failure != 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

int runInfoCommand(const std::vector<std::string>& arguments, bool quiet) {
    return runProgram(TARVIX_INFO_PATH, arguments, quiet);
}

}  // namespace bench
