// The detail decoder's answers, readable and as JSON.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cpu_survey.h"
#include "detail.h"
#include "live_facts.h"

namespace tarvix::info {

// The logical processors the operating system has online, for a live
// reading; none for a dump.
using OnlineCount = std::optional<long>;

// The names of the features, in --detail's order.
std::vector<std::string> listedFeatures(const detail::Detail& detail);

// What every CPU read adds to the first's detail (with applySurvey), and
// for a live reading what the system says (else null).
struct CpusRead {
    const CpuSurvey& survey;
    const LiveFacts* system;
};

// Sections for the features, the level, hypervisors, caches, topology and
// microarchitecture, then the core types and the CPUs read, after the
// library's report.
void writeDetailReport(std::ostream& output, const detail::Detail& detail, OnlineCount online,
                       const CpusRead& cpus, int columns);

// The "detail" object as JSON text. The features, a hundred names for a
// processor of today, are written straight: a JSON value each would cost
// more than the rest of the decode.
std::string detailJson(const detail::Detail& detail, OnlineCount online, const CpusRead& cpus);

// "L1d", "L1i", "L2", ...
std::string cacheLabel(const detail::Cache& cache);

// This machine's online logical processors, as the kernel counts them.
OnlineCount onlineProcessors();

}  // namespace tarvix::info
