// The report of every logical processor read, readable and as JSON: each
// cache's instances, the topology counted from the CPUs, the core types,
// and for a live reading what the system lets this process use.
#pragma once

#include <nlohmann/json.hpp>
#include <ostream>
#include <string>

#include "cpu_survey.h"
#include "live_facts.h"

namespace tarvix::info {

// "L2 2048 KiB 16-way 64 B line, ...": with its instances when counted,
// else its leaf's sharing field as the IDs it addresses.
std::string describeSharedCache(const SharedCache& shared);
nlohmann::ordered_json sharedCacheJson(const SharedCache& shared);

// After the topology's counts: where they come from and the packages.
std::string topologySource(const CpuSurvey& survey);
void addTopologyJson(nlohmann::ordered_json& topology, const CpuSurvey& survey);

// The core types, the CPUs read and usable, the notes.
void writeCpusReport(std::ostream& output, const CpuSurvey& survey, const LiveFacts* system,
                     int columns);
void addCpusJson(nlohmann::ordered_json& detail, const CpuSurvey& survey, const LiveFacts* system);

}  // namespace tarvix::info
