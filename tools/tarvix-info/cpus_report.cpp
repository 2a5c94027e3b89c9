#include "cpus_report.h"

#include <stdio.h>

#include "core_types.h"
#include "detail_report.h"
#include "text_layout.h"

namespace tarvix::info {

namespace {

const char* cacheTypeName(detail::CacheType type) {
    switch (type) {
        case detail::CacheType::data:
            return "data";
        case detail::CacheType::instruction:
            return "instruction";
        case detail::CacheType::unified:
            return "unified";
    }
    return "unified";
}

std::string counted(uint32_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

nlohmann::ordered_json optionalJson(const std::optional<uint32_t>& value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

std::string coreTypeText(const CoreTypeSummary& type) {
    const char* name = detail::coreTypeName(type.type);
    std::string text = std::string(name != nullptr ? name : "one type") + ": " +
                       (type.microarchitecture != nullptr ? type.microarchitecture : "unknown");
    if (type.cores && type.threads) {
        text += ", " + counted(*type.cores, "core", "cores") + ", " +
                counted(*type.threads, "thread", "threads");
    } else {
        text += ", its cores not counted: one CPU read";
    }
    return text;
}

// The differing features by their names, in --detail's order.
std::vector<std::string> differingNames(const CpuSurvey& survey) {
    detail::Detail differing;
    differing.vendor = survey.vendor;
    differing.features = survey.differing;
    return listedFeatures(differing);
}

std::string cgroupText(const std::optional<double>& cpus) {
    if (!cpus) {
        return "no CPU quota";
    }
    char text[64];
    snprintf(text, sizeof text, "a CPU quota of %g CPUs", *cpus);
    return text;
}

}  // namespace

std::string describeSharedCache(const SharedCache& shared) {
    const detail::Cache& cache = shared.cache;
    std::string text = cacheLabel(cache) + " " + std::to_string(cache.sizeKiB) + " KiB ";
    text += cache.ways == 0 ? "fully associative" : std::to_string(cache.ways) + "-way";
    text += " " + std::to_string(cache.lineBytes) + " B line";
    if (shared.spread) {
        const detail::CacheSpread& spread = *shared.spread;
        text += ", " + counted(spread.instances, "instance", "instances") + " of " +
                (spread.fewestCpus == spread.mostCpus
                     ? std::to_string(spread.mostCpus)
                     : std::to_string(spread.fewestCpus) + " to " + std::to_string(spread.mostCpus)) +
                (spread.mostCpus == 1 ? " CPU" : " CPUs");
    } else if (cache.sharedBy != 0) {
        text += ", " + counted(cache.sharedBy, "ID", "IDs") + " addressable";
    }
    return text;
}

nlohmann::ordered_json sharedCacheJson(const SharedCache& shared) {
    const detail::Cache& cache = shared.cache;
    nlohmann::ordered_json json = {
        {"level", cache.level},
        {"type", cacheTypeName(cache.type)},
        {"sizeKiB", cache.sizeKiB},
        {"ways", cache.ways},
        {"lineBytes", cache.lineBytes},
        {"sharedBy", cache.sharedBy != 0 ? nlohmann::ordered_json(cache.sharedBy)
                                         : nlohmann::ordered_json(nullptr)},
    };
    if (shared.spread) {
        json["instances"] = shared.spread->instances;
        json["cpusPerInstance"] = shared.spread->mostCpus;
    }
    return json;
}

std::string topologySource(const CpuSurvey& survey) {
    if (!survey.countedFromCpus) {
        return "the leaves' counts: " +
               std::string(survey.cpusRead == 1 ? "one CPU read" : "fewer than two CPUs placed by APIC ID");
    }
    const detail::CountedTopology& topology = survey.counted;
    std::string text = counted(topology.packages, "package", "packages");
    if (topology.dies != 0) {
        text += ", " + counted(topology.dies, "die", "dies");
    }
    if (topology.complexes != 0) {
        text += ", " + counted(topology.complexes, "core complex", "core complexes");
    }
    if (topology.modules != 0) {
        text += ", " + counted(topology.modules, "module", "modules");
    }
    return text + ", " + counted(topology.cores, "core", "cores") + ", counted from " +
           counted(topology.cpus, "CPU", "CPUs");
}

void addTopologyJson(nlohmann::ordered_json& topology, const CpuSurvey& survey) {
    const detail::CountedTopology& counts = survey.counted;
    topology["packages"] =
        survey.countedFromCpus ? nlohmann::ordered_json(counts.packages) : nlohmann::ordered_json(nullptr);
    if (survey.countedFromCpus) {
        topology["cores"] = counts.cores;
        if (counts.dies != 0) {
            topology["dies"] = counts.dies;
        }
        if (counts.complexes != 0) {
            topology["complexes"] = counts.complexes;
        }
        if (counts.modules != 0) {
            topology["modules"] = counts.modules;
        }
    }
    topology["countedFrom"] = survey.countedFromCpus ? "cpus" : "leaves";
}

void writeCpusReport(std::ostream& output, const CpuSurvey& survey, const LiveFacts* system,
                     int columns) {
    writeField(output, "core types", std::to_string(survey.coreTypes.size()));
    for (const CoreTypeSummary& type : survey.coreTypes) {
        output << "  " << coreTypeText(type) << '\n';
        for (const SharedCache& cache : type.caches) {
            output << "    " << describeSharedCache(cache) << '\n';
        }
    }
    writeField(output, "CPUs read", std::to_string(survey.cpusRead));
    if (system != nullptr) {
        writeField(output, "CPUs usable",
                   std::to_string(system->affinity) + " by affinity, " + cgroupText(system->cgroupCpus));
        std::string nodes = system->numaNodes ? std::to_string(*system->numaNodes) : "not known";
        for (const auto& [node, cpus] : system->nodeCpus) {
            nodes += (node == system->nodeCpus.front().first ? " (" : ", ") + std::string("node ") +
                     std::to_string(node) + ": CPUs " + cpus;
        }
        writeField(output, "NUMA nodes", nodes + (system->nodeCpus.empty() ? "" : ")"));
        std::string microcode = system->microcode.value_or("not known");
        for (const auto& [revision, cpus] : system->microcodeDiffers) {
            microcode += (revision == system->microcodeDiffers.front().first ? " (" : ", ") +
                         std::string("CPUs ") + cpus + ": " + revision;
        }
        writeField(output, "microcode", microcode + (system->microcodeDiffers.empty() ? "" : ")"));
    }
    if (survey.cpusRead > 1 || system != nullptr) {
        const std::string compared = counted(static_cast<uint32_t>(survey.cpusCompared), "CPU", "CPUs");
        const std::vector<std::string> differing = differingNames(survey);
        writeField(output, "differing",
                   differing.empty()
                       ? "none: the " + compared + " compared have the same features"
                       : std::to_string(differing.size()) + " features not all of the " +
                             compared + " compared have");
        writeWrapped(output, differing, columns);
    }
    for (const std::string& note : survey.notes) {
        writeField(output, "note", printable(note.c_str()));
    }
    if (system != nullptr) {
        for (const std::string& note : system->notes) {
            writeField(output, "note", note);
        }
    }
}

void addCpusJson(nlohmann::ordered_json& detail, const CpuSurvey& survey, const LiveFacts* system) {
    detail["cpusRead"] = survey.cpusRead;
    nlohmann::ordered_json types = nlohmann::ordered_json::array();
    for (const CoreTypeSummary& type : survey.coreTypes) {
        const char* name = detail::coreTypeName(type.type);
        nlohmann::ordered_json caches = nlohmann::ordered_json::array();
        for (const SharedCache& cache : type.caches) {
            caches.push_back(sharedCacheJson(cache));
        }
        types.push_back({
            {"type", name != nullptr ? nlohmann::ordered_json(name) : nlohmann::ordered_json(nullptr)},
            {"microarchitecture", type.microarchitecture != nullptr
                                      ? nlohmann::ordered_json(type.microarchitecture)
                                      : nlohmann::ordered_json(nullptr)},
            {"cores", optionalJson(type.cores)},
            {"threads", optionalJson(type.threads)},
            {"caches", caches},
        });
    }
    detail["coreTypes"] = types;
    if (system != nullptr) {
        detail["cpusUsable"] = {{"affinity", system->affinity},
                                {"cgroup", system->cgroupCpus ? nlohmann::ordered_json(*system->cgroupCpus)
                                                              : nlohmann::ordered_json(nullptr)}};
        detail["numaNodes"] = optionalJson(system->numaNodes);
        nlohmann::ordered_json nodeCpus = nlohmann::ordered_json::object();
        for (const auto& [node, cpus] : system->nodeCpus) {
            nodeCpus[std::to_string(node)] = cpus;
        }
        detail["numaNodeCpus"] = nodeCpus;
        detail["microcode"] = system->microcode ? nlohmann::ordered_json(*system->microcode)
                                                : nlohmann::ordered_json(nullptr);
        nlohmann::ordered_json microcodeDiffers = nullptr;
        for (const auto& [revision, cpus] : system->microcodeDiffers) {
            microcodeDiffers[revision] = cpus;
        }
        detail["microcodeDiffers"] = microcodeDiffers;
    }
    if (survey.cpusRead > 1 || system != nullptr) {
        detail["differing"] = differingNames(survey);
    }
    std::vector<std::string> notes;
    for (const std::string& note : survey.notes) {
        notes.push_back(bytesAsCodePoints(note.c_str()));
    }
    if (system != nullptr) {
        notes.insert(notes.end(), system->notes.begin(), system->notes.end());
    }
    detail["notes"] = notes;
}

}  // namespace tarvix::info
