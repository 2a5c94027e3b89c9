#include "live_facts.h"

#include <stdlib.h>

#include <algorithm>
#include <sstream>

#include "live_system.h"
#include "platform/system.h"

namespace tarvix::info {

namespace {

constexpr const char* onlineCpusFile = "/sys/devices/system/cpu/online";
constexpr const char* onlineNodesFile = "/sys/devices/system/node/online";
constexpr const char* ownCgroupsFile = "/proc/self/cgroup";
constexpr const char* cpuInfoFile = "/proc/cpuinfo";
// Where cgroup v2 is mounted: alone, or beside v1 (systemd's hybrid layout).
constexpr const char* unifiedMounts[] = {"/sys/fs/cgroup", "/sys/fs/cgroup/unified"};
constexpr const char* v1Mount = "/sys/fs/cgroup/";

std::optional<std::string> fileText(const std::string& path, size_t capacity = 4096) {
    std::string text(capacity, '\0');
    if (!liveSystem().readSmallFile(path.c_str(), text.data(), text.size())) {
        return std::nullopt;
    }
    text.resize(text.find('\0'));
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

// The cgroup and its parents up to the root: a quota anywhere limits it.
std::vector<std::string> selfAndParents(std::string path) {
    std::vector<std::string> paths;
    while (!path.empty() && path != "/") {
        paths.push_back(path);
        path.erase(path.find_last_of('/'));
    }
    paths.emplace_back("");
    return paths;
}

// The tightest quota over the folders, as CPUs: each a quota and a period
// in microseconds, "max" or -1 for none.
std::optional<double> tightestQuota(const std::vector<std::string>& folders,
                                    bool (*read)(const std::string& folder, double& quota,
                                                 double& period)) {
    std::optional<double> tightest;
    for (const std::string& folder : folders) {
        double quota = 0;
        double period = 0;
        if (read(folder, quota, period) && quota > 0 && period > 0) {
            tightest = std::min(tightest.value_or(quota / period), quota / period);
        }
    }
    return tightest;
}

bool readCpuMax(const std::string& folder, double& quota, double& period) {
    const std::optional<std::string> text = fileText(folder + "/cpu.max");
    std::istringstream words(text.value_or(""));
    std::string first;
    if (!(words >> first >> period) || first == "max") {
        return false;
    }
    quota = atof(first.c_str());
    return true;
}

bool readCfsQuota(const std::string& folder, double& quota, double& period) {
    const std::optional<std::string> quotaText = fileText(folder + "/cpu.cfs_quota_us");
    const std::optional<std::string> periodText = fileText(folder + "/cpu.cfs_period_us");
    if (!quotaText || !periodText) {
        return false;
    }
    quota = atof(quotaText->c_str());
    period = atof(periodText->c_str());
    return true;
}

// /proc/self/cgroup: "0::/path" for v2, "N:cpu,cpuacct:/path" for v1's cpu
// controller (the kernel's Documentation/admin-guide/cgroup-v2.rst and
// cgroup-v1/cgroups.rst).
std::optional<double> cgroupQuota(const std::string& cgroups) {
    std::optional<double> tightest;
    const auto tighten = [&tightest](std::optional<double> quota) {
        if (quota) {
            tightest = std::min(tightest.value_or(*quota), *quota);
        }
    };
    std::istringstream lines(cgroups);
    for (std::string line; std::getline(lines, line);) {
        const size_t first = line.find(':');
        const size_t second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos) {
            continue;
        }
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::vector<std::string> paths = selfAndParents(line.substr(second + 1));
        if (controllers.empty()) {
            for (const char* mount : unifiedMounts) {
                std::vector<std::string> folders;
                for (const std::string& path : paths) {
                    folders.push_back(mount + path);
                }
                tighten(tightestQuota(folders, readCpuMax));
            }
            continue;
        }
        std::istringstream names(controllers);
        for (std::string name; std::getline(names, name, ',');) {
            if (name != "cpu") {
                continue;
            }
            for (const std::string& mount : {v1Mount + controllers, v1Mount + std::string("cpu")}) {
                std::vector<std::string> folders;
                for (const std::string& path : paths) {
                    folders.push_back(mount + path);
                }
                tighten(tightestQuota(folders, readCfsQuota));
            }
        }
    }
    return tightest;
}

// The first CPU's revision: its microcode/version file, else /proc/cpuinfo.
std::optional<std::string> microcodeOf(uint32_t cpu) {
    if (std::optional<std::string> version =
            fileText("/sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/microcode/version")) {
        return version;
    }
    const std::optional<std::string> cpuInfo = fileText(cpuInfoFile, 64 * 1024);
    std::istringstream lines(cpuInfo.value_or(""));
    for (std::string line; std::getline(lines, line);) {
        const size_t colon = line.find(':');
        if (line.rfind("microcode", 0) == 0 && colon != std::string::npos) {
            const size_t start = line.find_first_not_of(" \t", colon + 1);
            return start != std::string::npos ? std::optional(line.substr(start)) : std::nullopt;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::vector<uint32_t>> parseCpuList(const std::string& text) {
    std::vector<uint32_t> numbers;
    std::istringstream ranges(text);
    for (std::string range; std::getline(ranges, range, ',');) {
        char* end = nullptr;
        const unsigned long low = strtoul(range.c_str(), &end, 10);
        unsigned long high = low;
        if (end == range.c_str()) {
            return std::nullopt;
        }
        if (*end == '-') {
            const char* start = end + 1;
            high = strtoul(start, &end, 10);
            if (end == start) {
                return std::nullopt;
            }
        }
        if (*end != '\0' || high < low || high >= system::mostCpus) {
            return std::nullopt;
        }
        for (unsigned long number = low; number <= high; ++number) {
            numbers.push_back(static_cast<uint32_t>(number));
        }
    }
    return numbers;
}

std::string cpuListText(const std::vector<uint32_t>& sorted) {
    std::string text;
    for (size_t at = 0; at < sorted.size();) {
        size_t end = at;
        while (end + 1 < sorted.size() && sorted[end + 1] == sorted[end] + 1) {
            ++end;
        }
        text += (text.empty() ? "" : ",") + std::to_string(sorted[at]) +
                (end > at ? "-" + std::to_string(sorted[end]) : "");
        at = end + 1;
    }
    return text;
}

LiveFacts readLiveFacts(const std::vector<uint32_t>& allowed) {
    LiveFacts facts;
    std::vector<std::string>& notes = facts.notes;
    facts.affinity = static_cast<uint32_t>(allowed.size());
    const std::optional<std::string> onlineText = fileText(onlineCpusFile);
    const std::optional<std::vector<uint32_t>> online =
        onlineText ? parseCpuList(*onlineText) : std::nullopt;
    if (!online) {
        notes.push_back(std::string(onlineCpusFile) + " cannot be read: the CPUs outside this "
                        "process's affinity are not known");
    } else {
        std::vector<uint32_t> outside;
        std::set_difference(online->begin(), online->end(), allowed.begin(), allowed.end(),
                            std::back_inserter(outside));
        if (!outside.empty()) {
            notes.push_back("CPUs " + cpuListText(outside) +
                            " are online but outside this process's affinity: not read");
        }
    }
    if (const std::optional<std::string> cgroups = fileText(ownCgroupsFile)) {
        facts.cgroupCpus = cgroupQuota(*cgroups);
    } else {
        notes.push_back(std::string(ownCgroupsFile) + " cannot be read: the cgroup's quota is not known");
    }
    const std::optional<std::string> nodesText = fileText(onlineNodesFile);
    if (const std::optional<std::vector<uint32_t>> nodes =
            nodesText ? parseCpuList(*nodesText) : std::nullopt) {
        facts.numaNodes = static_cast<uint32_t>(nodes->size());
        for (const uint32_t node : *nodes) {
            const std::string list = "/sys/devices/system/node/node" + std::to_string(node) + "/cpulist";
            if (const std::optional<std::string> cpus = fileText(list)) {
                facts.nodeCpus.emplace_back(node, *cpus);
            } else {
                notes.push_back(list + " cannot be read: node " + std::to_string(node) +
                                "'s CPUs are not known");
            }
        }
    } else {
        notes.push_back(std::string(onlineNodesFile) + " cannot be read: the NUMA nodes are not known");
    }
    facts.microcode = microcodeOf(allowed.empty() ? 0 : allowed.front());
    if (!facts.microcode) {
        notes.push_back("neither the microcode/version file nor /proc/cpuinfo gives the microcode revision");
    }
    return facts;
}

}  // namespace tarvix::info
