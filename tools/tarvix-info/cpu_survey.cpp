#include "cpu_survey.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <unordered_map>

#include "caches.h"
#include "core_types.h"
#include "cpu_place.h"
#include "feature_flags.h"
#include "leaves.h"
#include "microarchitecture.h"

namespace tarvix::info {

namespace {

using detail::CoreType;
using platform::CpuidLeaf;
using replay::RecordedProcessor;

// Notes about single CPUs beyond this many are counted in one more.
constexpr size_t mostCpuNotes = 16;
// Leaves named in a note of leaves a CPU lacks.
constexpr size_t leavesNamed = 4;

std::string cpuName(uint32_t number) {
    return "CPU " + std::to_string(number);
}

std::string hex(uint32_t value) {
    char text[16];
    snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(value));
    return text;
}

// What every CPU of one machine answers alike: the vendor and the limits
// (a limit leaf a CPU lacks says nothing: its section is short).
struct Identity {
    char vendor[13];
    const CpuidLeaf* limits[2];
};
constexpr uint32_t limitLeaves[2] = {0, replay::firstExtendedLeaf};

Identity identityOf(const RecordedProcessor& processor) {
    Identity identity{};
    detail::vendorText(processor, identity.vendor);
    for (size_t range = 0; range < 2; ++range) {
        identity.limits[range] = processor.find(limitLeaves[range]);
    }
    return identity;
}

std::string disagreement(const Identity& first, const Identity& cpu) {
    if (memcmp(first.vendor, cpu.vendor, sizeof first.vendor) != 0) {
        return std::string("its vendor \"") + cpu.vendor + "\" is not the first CPU's \"" +
               first.vendor + "\"";
    }
    for (size_t range = 0; range < 2; ++range) {
        const CpuidLeaf* mine = cpu.limits[range];
        const CpuidLeaf* firsts = first.limits[range];
        if (mine != nullptr && (firsts == nullptr || firsts->eax != mine->eax)) {
            return "its leaf " + hex(limitLeaves[range]) + " names " + hex(mine->eax) +
                   " as the highest, the first CPU's " +
                   (firsts != nullptr ? hex(firsts->eax) : std::string("nothing"));
        }
    }
    return {};
}

// The leaves (any sub-leaf) the first CPU has and this one lacks.
std::vector<uint32_t> lackedLeaves(const RecordedProcessor& first, const RecordedProcessor& cpu) {
    std::vector<uint32_t> lacked;
    for (size_t at = 0; at < first.size(); ++at) {
        const uint32_t leaf = first[at].leaf;
        if ((at == 0 || first[at - 1].leaf != leaf) && cpu.subLeavesOf(leaf) == 0) {
            lacked.push_back(leaf);
        }
    }
    return lacked;
}

class Survey {
public:
    Survey(const replay::RecordedProcessors& cpus, const detail::Detail& first)
        : cpus_(cpus), first_(first) {}

    CpuSurvey run() {
        survey_.cpusRead = cpus_.size();
        for (size_t at = 0; at < cpus_.notes(); ++at) {
            survey_.notes.emplace_back(cpus_.noteAt(at));
        }
        if (cpus_.notesDropped() > 0) {
            survey_.notes.push_back(std::to_string(cpus_.notesDropped()) + " more such notes");
        }
        if (cpus_.size() == 0) {
            return survey_;
        }
        cpus_.load(0, scratch_);
        cpus_.load(0, firstLeaves_);
        firstIdentity_ = identityOf(firstLeaves_);
        for (size_t at = 0; at < cpus_.size(); ++at) {
            if (at > 0) {
                cpus_.load(at, scratch_);
            }
            take(at);
        }
        if (droppedCpuNotes_ > 0) {
            survey_.notes.push_back(std::to_string(droppedCpuNotes_) + " more CPUs with notes");
        }
        finish();
        return survey_;
    }

private:
    void noteCpu(uint32_t number, const std::string& what) {
        if (cpuNotes_ == mostCpuNotes) {
            ++droppedCpuNotes_;
            return;
        }
        ++cpuNotes_;
        survey_.notes.push_back(cpuName(number) + ": " + what);
    }

    void take(size_t at) {
        const uint32_t number = cpus_.cpu(at).number;
        const std::string disagrees = disagreement(firstIdentity_, identityOf(scratch_));
        if (!disagrees.empty()) {
            noteCpu(number, disagrees + ": left out");
            return;
        }
        // A short section's missing leaves are no features it lacks.
        bool whole = true;
        if (at > 0) {
            const std::vector<uint32_t> lacked = lackedLeaves(firstLeaves_, scratch_);
            whole = lacked.empty();
            if (!whole) {
                std::string named;
                for (size_t leaf = 0; leaf < lacked.size() && leaf < leavesNamed; ++leaf) {
                    named += (leaf > 0 ? ", " : "") + hex(lacked[leaf]);
                }
                noteCpu(number, "lacks leaves the first CPU has (" + named +
                                    (lacked.size() > leavesNamed ? ", ..." : "") +
                                    "): its section may be cut short; its features are not "
                                    "compared");
            }
        }
        const detail::Vendor vendor = detail::vendorOf(scratch_);
        const ProcessorSignature signature = detail::signatureOf(scratch_);
        detail::ApicLayout layout;
        detail::CpuPlace place = detail::placeOf(scratch_, vendor, signature, layout);
        if (!place.hasApicId) {
            // One CPU alone is counted from its leaves anyway.
            if (cpus_.size() > 1) {
                noteCpu(number, "no leaf gives its APIC ID: left out of the counts");
            }
        } else if (!layout_) {
            layout_ = layout;
        } else if (!detail::sameLayout(*layout_, layout)) {
            noteCpu(number, "its leaves lay out the APIC ID unlike the first CPU's: left out of "
                            "the counts");
            place.hasApicId = false;
        }
        if (place.hasApicId) {
            const auto [seen, isNew] = apicIds_.emplace(place.apicId, number);
            if (!isNew) {
                noteCpu(number, "repeats the APIC ID " + hex(place.apicId) + " of " +
                                    cpuName(seen->second) + ": left out of the counts");
                place.hasApicId = false;
            }
        }
        if (whole) {
            const features::FeatureSet features =
                at == 0 ? first_.features : detail::decodeFeatures(scratch_, vendor);
            if (featureCpus_ == 0) {
                survey_.common = features;
            }
            survey_.common.intersect(features);
            anyHas_.unite(features);
            ++featureCpus_;
        }
        for (const detail::Cache& cache :
             at == 0 ? first_.caches : detail::decodeCaches(scratch_, vendor, signature)) {
            takeCache(cache, place);
        }
        places_.push_back(place);
        holderPlaces_.push_back(at);
    }

    void takeCache(const detail::Cache& cache, const detail::CpuPlace& place) {
        auto known = std::find_if(caches_.begin(), caches_.end(), [&cache](const SharedCache& seen) {
            return detail::sameCache(seen.cache, cache);
        });
        if (known == caches_.end()) {
            caches_.push_back(SharedCache{cache, std::nullopt});
            typesHaving_.push_back(0);
            known = caches_.end() - 1;
        }
        const size_t index = static_cast<size_t>(known - caches_.begin());
        typesHaving_[index] |= 1u << static_cast<unsigned>(place.coreType);
        if (place.hasApicId && cache.sharedBy != 0) {
            uses_.push_back(detail::cacheUse(static_cast<uint32_t>(index), place.apicId, cache.sharedBy));
            useTypes_.push_back(place.coreType);
        }
    }

    // The caches some CPU of the types has, by level, each with its spread
    // over the uses given.
    std::vector<SharedCache> cachesOf(unsigned typeMask, const std::vector<uint64_t>& subset) const {
        std::vector<SharedCache> chosen;
        for (size_t index = 0; index < caches_.size(); ++index) {
            if ((typesHaving_[index] & typeMask) == 0) {
                continue;
            }
            SharedCache shared = caches_[index];
            const detail::CacheSpread spread = detail::spreadOf(
                static_cast<uint32_t>(index), sortedUses_.data(), sortedUses_.size(), subset.data(),
                subset.size());
            if (survey_.countedFromCpus && spread.instances > 0) {
                shared.spread = spread;
            }
            chosen.push_back(shared);
        }
        std::stable_sort(chosen.begin(), chosen.end(), [](const SharedCache& left, const SharedCache& right) {
            return detail::cacheComesBefore(left.cache, right.cache);
        });
        return chosen;
    }

    void finish() {
        const size_t placed = static_cast<size_t>(
            std::count_if(places_.begin(), places_.end(), [](const detail::CpuPlace& place) {
                return place.hasApicId;
            }));
        survey_.countedFromCpus = placed > 1;
        std::vector<uint32_t> scratch(places_.size() + 1);
        if (survey_.countedFromCpus) {
            survey_.counted =
                detail::countTopology(places_.data(), places_.size(), *layout_, scratch.data());
        }
        sortedUses_ = uses_;
        detail::sortCacheUses(sortedUses_.data(), sortedUses_.size());
        survey_.caches = cachesOf(~0u, sortedUses_);
        survey_.cpusCompared = featureCpus_;
        survey_.vendor = first_.vendor;
        survey_.differing = anyHas_;
        survey_.differing.subtract(survey_.common);
        if (!survey_.countedFromCpus) {
            CoreTypeSummary only;
            only.type = places_.empty() ? CoreType::unnamed : places_.front().coreType;
            only.microarchitecture = first_.microarchitecture;
            if (only.type == CoreType::unnamed) {
                only.cores = first_.topology.coresPerPackage;
                only.threads = first_.topology.logicalPerPackage;
            }
            for (const detail::Cache& cache : first_.caches) {
                only.caches.push_back(SharedCache{cache, std::nullopt});
            }
            survey_.coreTypes.push_back(only);
            return;
        }
        detail::CoreTypeCount types[detail::coreTypeKinds];
        const size_t kinds = detail::countCoreTypes(places_.data(), places_.size(), *layout_, types,
                                                    scratch.data());
        for (size_t kind = 0; kind < kinds; ++kind) {
            CoreTypeSummary summary;
            summary.type = types[kind].type;
            summary.cores = types[kind].cores;
            summary.threads = types[kind].threads;
            cpus_.load(holderPlaces_[types[kind].firstCpu], scratch_);
            summary.microarchitecture = detail::decodeMicroarchitecture(
                scratch_, detail::vendorOf(scratch_), detail::signatureOf(scratch_));
            std::vector<uint64_t> subset;
            for (size_t use = 0; use < uses_.size(); ++use) {
                if (useTypes_[use] == summary.type) {
                    subset.push_back(uses_[use]);
                }
            }
            detail::sortCacheUses(subset.data(), subset.size());
            summary.caches = cachesOf(1u << static_cast<unsigned>(summary.type), subset);
            survey_.coreTypes.push_back(std::move(summary));
        }
    }

    const replay::RecordedProcessors& cpus_;
    const detail::Detail& first_;
    // One CPU at a time.
    RecordedProcessor scratch_;
    CpuSurvey survey_;
    Identity firstIdentity_{};
    RecordedProcessor firstLeaves_;
    std::optional<detail::ApicLayout> layout_;
    std::unordered_map<uint32_t, uint32_t> apicIds_;
    std::vector<detail::CpuPlace> places_;
    std::vector<size_t> holderPlaces_;
    // The features any CPU compared has, and how many were compared.
    features::FeatureSet anyHas_;
    size_t featureCpus_ = 0;
    std::vector<SharedCache> caches_;
    std::vector<unsigned> typesHaving_;
    std::vector<uint64_t> uses_;
    std::vector<CoreType> useTypes_;
    std::vector<uint64_t> sortedUses_;
    size_t cpuNotes_ = 0;
    size_t droppedCpuNotes_ = 0;
};

}  // namespace

CpuSurvey surveyCpus(const replay::RecordedProcessors& cpus, const detail::Detail& first) {
    // Two recorded processors are too large for the stack of every platform.
    auto survey = std::make_unique<Survey>(cpus, first);
    return survey->run();
}

void applySurvey(const CpuSurvey& survey, detail::Detail& detail) {
    detail.caches.clear();
    for (const SharedCache& shared : survey.caches) {
        detail.caches.add(shared.cache);
    }
    if (survey.countedFromCpus) {
        detail.topology.threadsPerCore = survey.counted.threadsPerCore;
        detail.topology.coresPerPackage = survey.counted.coresPerPackage;
        detail.topology.complexesPerPackage = survey.counted.complexesPerPackage;
        detail.topology.logicalPerPackage = survey.counted.logicalPerPackage;
    }
}

}  // namespace tarvix::info
