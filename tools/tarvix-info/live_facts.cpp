#include "live_facts.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <memory>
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
    // Left unwritten: only what the file holds is touched.
    const std::unique_ptr<char[]> room(new char[capacity]);
    if (!liveSystem().readSmallFile(path.c_str(), room.get(), capacity)) {
        return std::nullopt;
    }
    std::string text(room.get());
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
    quota = quotaText ? atof(quotaText->c_str()) : -1;
    // -1 is no quota: its period is not read.
    const std::optional<std::string> periodText =
        quota > 0 ? fileText(folder + "/cpu.cfs_period_us") : std::nullopt;
    if (!periodText) {
        return false;
    }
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
            // Mounted as its controllers are named, or as "cpu" (often a link to that).
            std::vector<std::string> mounts = {v1Mount + controllers};
            if (controllers != name) {
                mounts.push_back(v1Mount + name);
            }
            for (const std::string& mount : mounts) {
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

// The value of a "name : value" line that starts with name, else none.
std::optional<std::string> valueOf(const char* line, const char* end, const char* name) {
    const size_t length = strlen(name);
    if (static_cast<size_t>(end - line) < length || strncmp(line, name, length) != 0) {
        return std::nullopt;
    }
    const char* colon = static_cast<const char*>(memchr(line, ':', static_cast<size_t>(end - line)));
    if (colon == nullptr) {
        return std::nullopt;
    }
    const char* value = colon + 1;
    while (value < end && (*value == ' ' || *value == '\t')) {
        ++value;
    }
    return std::string(value, end);
}

// Each processor's "microcode" line of /proc/cpuinfo, by the number of the
// "processor" line that opens its block (the kernel's arch/x86/kernel/cpu/proc.c).
// Its lines are not copied: a machine's file holds a few KiB for each CPU.
std::map<uint32_t, std::string> cpuInfoRevisions(const std::string& cpuInfo) {
    std::map<uint32_t, std::string> revisions;
    std::optional<uint32_t> processor;
    for (const char* line = cpuInfo.c_str(); *line != '\0';) {
        const char* end = strchr(line, '\n');
        end = end != nullptr ? end : line + strlen(line);
        if (const std::optional<std::string> number = valueOf(line, end, "processor")) {
            char* after = nullptr;
            const unsigned long parsed = strtoul(number->c_str(), &after, 10);
            processor = after != number->c_str() && *after == '\0'
                            ? std::optional(static_cast<uint32_t>(parsed))
                            : std::nullopt;
        } else if (const std::optional<std::string> revision = valueOf(line, end, "microcode")) {
            if (processor && !revision->empty()) {
                revisions.emplace(*processor, *revision);
            }
        }
        line = *end == '\n' ? end + 1 : end;
    }
    return revisions;
}

std::optional<std::string> microcodeFileOf(uint32_t cpu) {
    return fileText("/sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/microcode/version");
}

// Each CPU's revision: its microcode/version file, else its block of
// /proc/cpuinfo; none where neither gives one. Once a file is missing (no
// microcode driver, as in most virtual machines, has made any), /proc/cpuinfo
// is read once and its blocks come first.
std::vector<std::optional<std::string>> microcodeOf(const std::vector<uint32_t>& cpus) {
    std::vector<std::optional<std::string>> revisions;
    std::optional<std::map<uint32_t, std::string>> cpuInfo;
    for (const uint32_t cpu : cpus) {
        const bool fileFirst = !cpuInfo;
        std::optional<std::string> version = fileFirst ? microcodeFileOf(cpu) : std::nullopt;
        if (!version && !cpuInfo) {
            // A processor's block is 1-2 KiB, most of it its flags.
            const size_t capacity = std::max<size_t>(64 * 1024, (cpus.back() + 1) * size_t{4096});
            cpuInfo = cpuInfoRevisions(fileText(cpuInfoFile, capacity).value_or(""));
        }
        if (!version) {
            const auto line = cpuInfo->find(cpu);
            if (line != cpuInfo->end()) {
                version = line->second;
            } else if (!fileFirst) {
                version = microcodeFileOf(cpu);
            }
        }
        revisions.push_back(std::move(version));
    }
    return revisions;
}

// The first CPU's revision, the CPUs whose revision differs from it, and a
// note naming those that give none.
void takeMicrocode(const std::vector<uint32_t>& cpus, LiveFacts& facts) {
    const std::vector<std::optional<std::string>> revisions = microcodeOf(cpus);
    facts.microcode = revisions.front();
    std::vector<std::pair<std::string, std::vector<uint32_t>>> differing;
    std::vector<uint32_t> unknown;
    for (size_t at = 0; at < cpus.size(); ++at) {
        const std::optional<std::string>& revision = revisions[at];
        if (!revision) {
            unknown.push_back(cpus[at]);
            continue;
        }
        if (revision == facts.microcode) {
            continue;
        }
        auto known = std::find_if(differing.begin(), differing.end(),
                                  [&revision](const auto& seen) { return seen.first == *revision; });
        if (known == differing.end()) {
            differing.emplace_back(*revision, std::vector<uint32_t>());
            known = differing.end() - 1;
        }
        known->second.push_back(cpus[at]);
    }
    for (const auto& [revision, having] : differing) {
        facts.microcodeDiffers.emplace_back(revision, cpuListText(having));
    }
    if (unknown.size() == cpus.size()) {
        facts.notes.push_back("neither the microcode/version file nor /proc/cpuinfo gives the microcode revision");
    } else if (!unknown.empty()) {
        facts.notes.push_back("neither the microcode/version file nor /proc/cpuinfo gives the microcode "
                              "revision of CPUs " + cpuListText(unknown));
    }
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
    takeMicrocode(allowed.empty() ? std::vector<uint32_t>{0} : allowed, facts);
    return facts;
}

}  // namespace tarvix::info
