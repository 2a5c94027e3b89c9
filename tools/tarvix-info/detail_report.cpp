#include "detail_report.h"

#include <stdio.h>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX 1
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <string>

#include "cpus_report.h"
#include "extension_report.h"
#include "text_layout.h"

namespace tarvix::info {

namespace {

std::string describeHypervisor(const detail::Hypervisor& hypervisor) {
    std::string text = hypervisor.name != nullptr ? std::string(hypervisor.name) + " " : "";
    return text + "\"" + printable(hypervisor.signature) + "\" at " +
           hexWord(hypervisor.baseLeaf) + ", leaves up to " + hexWord(hypervisor.maxLeaf);
}

std::string describeTopology(const detail::Topology& topology, OnlineCount online,
                             const CpuSurvey& survey) {
    const auto counted = [](uint32_t count, const char* one, const char* many) {
        return std::to_string(count) + " " + (count == 1 ? one : many);
    };
    std::string text = counted(topology.threadsPerCore, "thread", "threads") + " per core, " +
                       counted(topology.coresPerPackage, "core", "cores") + ", ";
    if (topology.complexesPerPackage != 0) {
        text += counted(topology.complexesPerPackage, "core complex", "core complexes") + ", ";
    }
    text += counted(topology.logicalPerPackage, "logical processor", "logical processors") +
            " per package (" + topologySource(survey) + ")";
    if (online) {
        text += "; " + std::to_string(*online) + " online";
    }
    return text;
}

}  // namespace

std::string cacheLabel(const detail::Cache& cache) {
    std::string label = "L" + std::to_string(cache.level);
    if (cache.type == detail::CacheType::data) {
        label += "d";
    } else if (cache.type == detail::CacheType::instruction) {
        label += "i";
    }
    return label;
}

std::vector<std::string> listedFeatures(const detail::Detail& detail) {
    std::vector<std::string> names;
    detail::forEachListed(detail.features, detail.vendor, [&names](features::Feature feature) {
        names.emplace_back(features::nameOf(feature));
    });
    return names;
}

void writeDetailReport(std::ostream& output, const detail::Detail& detail, OnlineCount online,
                       const CpusRead& cpus, int columns) {
    const std::vector<std::string> listed = listedFeatures(detail);
    writeField(output, "features", std::to_string(listed.size()));
    writeWrapped(output, listed, columns);
    const char* level = features::levelName(detail.level);
    writeField(output, "x86-64 level", level != nullptr ? level : "none: no long mode");
    if (detail.hypervisors.empty()) {
        writeField(output, "hypervisor", "none reported");
    }
    for (const detail::Hypervisor& hypervisor : detail.hypervisors) {
        writeField(output, "hypervisor", describeHypervisor(hypervisor));
    }
    writeField(output, "caches",
               detail.caches.empty() ? "none reported" : std::to_string(detail.caches.size()));
    for (const SharedCache& cache : cpus.survey.caches) {
        output << "  " << describeSharedCache(cache) << '\n';
    }
    writeField(output, "topology", describeTopology(detail.topology, online, cpus.survey));
    writeField(output, "microarchitecture",
               detail.microarchitecture != nullptr ? detail.microarchitecture : "unknown");
    writeExtensionReport(output, detail, columns);
    writeCpusReport(output, cpus.survey, cpus.system, columns);
}

std::string detailJson(const detail::Detail& detail, OnlineCount online, const CpusRead& cpus) {
    nlohmann::ordered_json hypervisors = nlohmann::ordered_json::array();
    for (const detail::Hypervisor& hypervisor : detail.hypervisors) {
        hypervisors.push_back(
            {{"signature", bytesAsCodePoints(hypervisor.signature)},
             {"name", hypervisor.name != nullptr ? nlohmann::ordered_json(hypervisor.name)
                                                 : nlohmann::ordered_json(nullptr)},
             {"maxLeaf", hypervisor.maxLeaf}});
    }
    nlohmann::ordered_json caches = nlohmann::ordered_json::array();
    for (const SharedCache& cache : cpus.survey.caches) {
        caches.push_back(sharedCacheJson(cache));
    }
    nlohmann::ordered_json topology = {{"threadsPerCore", detail.topology.threadsPerCore},
                                       {"coresPerPackage", detail.topology.coresPerPackage},
                                       {"logicalPerPackage", detail.topology.logicalPerPackage}};
    if (detail.topology.complexesPerPackage != 0) {
        topology["complexesPerPackage"] = detail.topology.complexesPerPackage;
    }
    addTopologyJson(topology, cpus.survey);
    if (online) {
        topology["online"] = *online;
    }
    const char* level = features::levelName(detail.level);
    nlohmann::ordered_json rest = {
        {"level", level != nullptr ? nlohmann::ordered_json(level) : nlohmann::ordered_json(nullptr)},
        {"hypervisors", hypervisors},
        {"caches", caches},
        {"topology", topology},
        {"microarchitecture", detail.microarchitecture != nullptr
                                  ? nlohmann::ordered_json(detail.microarchitecture)
                                  : nlohmann::ordered_json(nullptr)},
    };
    addExtensionJson(rest, detail);
    addCpusJson(rest, cpus.survey, cpus.system);
    // Feature names are the table's own: lower-case letters, digits and
    // underscores, nothing to escape.
    std::string text = "{\"features\":[";
    detail::forEachListed(detail.features, detail.vendor, [&text](features::Feature feature) {
        text += text.back() == '[' ? "\"" : ",\"";
        text += features::nameOf(feature);
        text += '"';
    });
    text += "],";
    text += rest.dump(-1, ' ', true).substr(1);
    return text;
}

OnlineCount onlineProcessors() {
#if defined(_WIN32)
    const long online = static_cast<long>(GetActiveProcessorCount(ALL_PROCESSOR_GROUPS));
#else
    // The kernel's online list, not this process's affinity mask.
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
#endif
    return online > 0 ? OnlineCount(online) : std::nullopt;
}

}  // namespace tarvix::info
