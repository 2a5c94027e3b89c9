// What the operating system says of the CPUs this process may use, for a
// live reading: its affinity, its cgroup's CPU quota, the NUMA nodes, each
// CPU's microcode revision, and the online CPUs left unread. Each read
// through the live system, so that a test can give the files.
#pragma once

#include <stdint.h>

#include <optional>
#include <string>
#include <vector>

namespace tarvix::info {

struct LiveFacts {
    uint32_t affinity = 0;
    // The quota as a number of CPUs; none without one.
    std::optional<double> cgroupCpus;
    std::optional<uint32_t> numaNodes;
    // Each node's CPUs as the kernel lists them ("0-7"), by node number.
    std::vector<std::pair<uint32_t, std::string>> nodeCpus;
    // The first CPU's microcode revision ("0x..."), and each other revision
    // some CPUs have, with those CPUs as a list ("8-15"), in the order of
    // the first CPU having it.
    std::optional<std::string> microcode;
    std::vector<std::pair<std::string, std::string>> microcodeDiffers;
    // What could not be read, and the online CPUs outside the affinity.
    std::vector<std::string> notes;
};

// The facts for a reading of the allowed CPUs.
LiveFacts readLiveFacts(const std::vector<uint32_t>& allowed);

// "0-3,8-11" as the kernel writes a list of CPUs or nodes; none for text
// that is not one.
std::optional<std::vector<uint32_t>> parseCpuList(const std::string& text);

// The numbers as such a list, runs as ranges.
std::string cpuListText(const std::vector<uint32_t>& sorted);

}  // namespace tarvix::info
