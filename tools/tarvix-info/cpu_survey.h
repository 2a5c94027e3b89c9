// What the logical processors of one reading say together: the topology
// counted from their APIC IDs, the core types, each cache's instances, the
// features that differ between them, and notes naming what could not be
// read or counted.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "apic_topology.h"
#include "cache_sharing.h"
#include "cpu_places.h"
#include "detail.h"
#include "recorded_processors.h"

namespace tarvix::info {

struct SharedCache {
    detail::Cache cache;
    // Counted when several CPUs with APIC IDs report the cache with its
    // sharing field.
    std::optional<detail::CacheSpread> spread;
};

struct CoreTypeSummary {
    detail::CoreType type = detail::CoreType::unnamed;
    const char* microarchitecture = nullptr;
    // None for a named type of a one-CPU reading: its leaves count the
    // package, not the type.
    std::optional<uint32_t> cores;
    std::optional<uint32_t> threads;
    std::vector<SharedCache> caches;
};

struct CpuSurvey {
    size_t cpusRead = 0;
    // Counted from several CPUs' APIC IDs; otherwise the leaves' counts.
    bool countedFromCpus = false;
    detail::CountedTopology counted{};
    // Every distinct cache of the CPUs counted, by level, data before
    // instruction.
    std::vector<SharedCache> caches;
    std::vector<CoreTypeSummary> coreTypes;
    // Features some CPUs compared have and others lack, and those all have.
    size_t cpusCompared = 0;
    // The first CPU's, whose places of bits order the features.
    detail::Vendor vendor = detail::Vendor::unknown;
    features::FeatureSet differing;
    features::FeatureSet common;
    std::vector<std::string> notes;
};

// Surveys the CPUs, the first decoded already as detail: a CPU whose vendor
// or leaf limits disagree with the first's, or that repeats an APIC ID, is
// left out of the counts with a note; one whose section lacks leaves the
// first has is named, and its features are not compared.
CpuSurvey surveyCpus(const replay::RecordedProcessors& cpus, const detail::Detail& first);

// The first CPU's detail with what the survey counted in its place: the
// caches of every CPU (as many as the detail holds), the topology from the
// APIC IDs.
void applySurvey(const CpuSurvey& survey, detail::Detail& detail);

}  // namespace tarvix::info
