#include "needs.h"

#include <algorithm>

#include "verdict.h"

namespace tarvix::needs {

std::vector<FeatureId> FileNeeds::features() const {
    std::vector<FeatureId> ids;
    for (const NamedUse& named : uses) {
        ids.push_back(named.use.feature);
    }
    return ids;
}

bool findNeeds(const Bytes& bytes, FileNeeds& needs, std::string& problem) {
    Binary binary;
    std::vector<FeatureUse> uses;
    if (!readBinary(bytes, binary, problem) || !scanCode(bytes, binary, uses, problem)) {
        return false;
    }
    needs = FileNeeds{};
    needs.format = binary.format;
    needs.machine = binary.machine;
    needs.declaredLevel = binary.declaredLevel;
    std::vector<Location> firsts;
    for (const FeatureUse& use : uses) {
        firsts.push_back(use.first);
    }
    const std::vector<std::string> symbols = symbolsAt(bytes, binary, firsts);
    for (size_t i = 0; i < uses.size(); ++i) {
        needs.uses.push_back({uses[i], symbols[i]});
    }
    std::sort(needs.uses.begin(), needs.uses.end(), [](const NamedUse& a, const NamedUse& b) {
        return a.use.feature < b.use.feature;
    });
    needs.level = impliedLevel(needs.features(), needs.machine);
    return true;
}

bool findNeeds(const std::string& path, FileNeeds& needs, std::string& problem) {
    FileBytes bytes;
    return bytes.open(path, problem) && findNeeds(bytes, needs, problem);
}

}  // namespace tarvix::needs
