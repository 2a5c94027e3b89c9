// What the measurements share: time, statistics, Markdown numbers, the
// shipped library as hosts load it, tarvix-info and other programs run as
// processes, and the interleaving of rounds.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "tarvix.h"

namespace bench {

int64_t nowNanoseconds();

// Interpolated between the nearest ranks; NaN for no values.
double quantile(std::vector<double> values, double fraction);
double median(std::vector<double> values);

std::string format(const char* pattern, double value);

// Keeps a value the compiler must not optimise away.
void sink(uint32_t value);

// Runs rounds of each of count turns, in an order that turns round by round
// so that none always follows the same one. Stops when a turn returns false;
// false then.
bool interleave(int rounds, size_t count, const std::function<bool(size_t turn)>& run);

// libtarvix.so.1 loaded with dlopen.
struct SharedLibrary {
    SharedLibrary();
    void* symbol(const char* name) const;
    bool loaded() const { return probe != nullptr && shutdown != nullptr && info != nullptr; }

    void* handle;
    void (*probe)();
    void (*shutdown)();
    const ProcInfoRec* info;
};

// Runs a program with these arguments, its standard output (and with quiet
// its standard error) thrown away: its exit status, or -1 when it could not
// start or did not end by itself.
int runProgram(const std::string& path, const std::vector<std::string>& arguments, bool quiet = false);
int runInfoCommand(const std::vector<std::string>& arguments, bool quiet = false);

}  // namespace bench
