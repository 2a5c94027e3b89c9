#include "needs.h"

#include <algorithm>

#include "dynamic_section.h"
#include "verdict.h"

namespace tarvix::needs {

std::vector<FeatureId> FileNeeds::features() const {
    std::vector<FeatureId> ids;
    for (const NamedUse& named : uses) {
        if (named.use.required > 0) {
            ids.push_back(named.use.feature);
        }
    }
    return ids;
}

std::vector<FeatureId> FileNeeds::dispatchedFeatures() const {
    std::vector<FeatureId> ids;
    for (const NamedUse& named : uses) {
        if (named.use.required == 0 && named.use.dispatched > 0) {
            ids.push_back(named.use.feature);
        }
    }
    return ids;
}

bool findNeeds(const Bytes& bytes, unsigned threads, FileNeeds& needs, std::string& problem,
               const std::vector<uint64_t>* boundExports) {
    Binary binary;
    CodeScan scan;
    if (!readBinary(bytes, binary, problem) || !scanCode(bytes, binary, boundExports, threads, scan, problem)) {
        return false;
    }
    needs = FileNeeds{};
    needs.format = binary.format;
    needs.machine = binary.machine;
    needs.declaredLevel = binary.declaredLevel;
    needs.dataBytes = scan.dataBytes;
    needs.resolvers = scan.resolvers;
    if (binary.elf) {
        const DynamicSection dynamic = readDynamicSection(bytes, *binary.elf);
        needs.neededLibraries = dynamic.needed;
        needs.runpath = !dynamic.runpath.empty();
        needs.searchPaths = needs.runpath ? dynamic.runpath : dynamic.rpath;
    }
    std::vector<Location> firsts;
    for (const FeatureUse& use : scan.uses) {
        firsts.push_back(use.first);
    }
    for (const OlderEncodingUse& use : scan.olderEncodings) {
        firsts.push_back(use.first);
    }
    const std::vector<std::string> symbols = symbolsAt(bytes, binary, firsts);
    for (size_t i = 0; i < scan.uses.size(); ++i) {
        needs.uses.push_back({scan.uses[i], symbols[i]});
    }
    for (size_t i = 0; i < scan.olderEncodings.size(); ++i) {
        needs.olderEncodings.push_back({scan.olderEncodings[i], symbols[scan.uses.size() + i]});
    }
    std::sort(needs.uses.begin(), needs.uses.end(), [](const NamedUse& a, const NamedUse& b) {
        return a.use.feature < b.use.feature;
    });
    needs.level = impliedLevel(needs.features(), needs.machine);
    return true;
}

bool findNeeds(const std::string& path, unsigned threads, FileNeeds& needs, std::string& problem,
               const std::vector<uint64_t>* boundExports) {
    FileBytes bytes;
    return bytes.open(path, problem) && findNeeds(bytes, threads, needs, problem, boundExports);
}

}  // namespace tarvix::needs
