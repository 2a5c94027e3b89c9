// Several CPUs of one machine together: the topology counted from their APIC
// IDs, the core types, each cache's instances, on cut-down real hybrid dumps
// (each file says which CPUs it holds and what they make, in lines
//   expect cpus N
//   expect topology ...
//   expect type TYPE N cores N threads
//   expect cache TYPE LABEL SIZE KiB: N instances of N[-N] CPUs
// ) and on made-up CPUs for the edges.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "apic_topology.h"
#include "cache_sharing.h"
#include "caches.h"
#include "core_types.h"
#include "dump_reader.h"

namespace tarvix::detail {
namespace {

struct Machine {
    std::vector<CpuPlace> places;
    std::vector<Caches> caches;
    ApicLayout layout{};
};

Machine machineOf(const std::string& path) {
    replay::RecordedProcessors cpus;
    auto processor = std::make_unique<replay::RecordedProcessor>();
    replay::DumpError error;
    EXPECT_TRUE(replay::readDumpCpusFile(path.c_str(), cpus, *processor, error)) << error.message;
    Machine machine;
    for (size_t place = 0; place < cpus.size(); ++place) {
        cpus.load(place, *processor);
        const Vendor vendor = vendorOf(*processor);
        const ProcessorSignature signature = signatureOf(*processor);
        CpuPlace cpu{};
        cpu.hasApicId = apicIdentity(*processor, vendor, signature, cpu.apicId, machine.layout);
        cpu.coreType = coreTypeOf(*processor, vendor, cpu.nativeModel);
        machine.places.push_back(cpu);
        machine.caches.push_back(decodeCaches(*processor, vendor, signature));
    }
    return machine;
}

std::string counted(uint32_t count, const char* what) {
    return std::to_string(count) + " " + what;
}

std::string describe(const CountedTopology& topology) {
    std::string text = counted(topology.packages, topology.packages == 1 ? "package" : "packages");
    if (topology.dies != 0) {
        text += ", " + counted(topology.dies, "dies");
    }
    if (topology.complexes != 0) {
        text += ", " + counted(topology.complexes, "complexes") + " (" +
                counted(topology.complexesPerPackage, "per package") + ")";
    }
    if (topology.modules != 0) {
        text += ", " + counted(topology.modules, "modules");
    }
    return text + ", " + counted(topology.cores, "cores") + ", " +
           counted(topology.threadsPerCore, "threads per core") + ", " +
           counted(topology.coresPerPackage, "cores per package") + ", " +
           counted(topology.logicalPerPackage, "logical per package");
}

std::string label(const Cache& cache) {
    const char* const suffixes[] = {"d", "i", ""};
    return "L" + std::to_string(cache.level) + suffixes[static_cast<int>(cache.type)] + " " +
           std::to_string(cache.sizeKiB) + " KiB";
}

// "performance", "efficient", or "one" for a processor that names no types.
std::string typeName(CoreType type) {
    const char* name = coreTypeName(type);
    return name != nullptr ? name : "one";
}

// "TYPE LABEL: N instances of N[-N] CPUs" for each cache a type's CPUs have.
std::set<std::string> cacheSpreads(const Machine& machine) {
    std::vector<Cache> distinct;
    std::vector<uint64_t> all;
    std::vector<std::pair<CoreType, uint64_t>> uses;
    for (size_t cpu = 0; cpu < machine.places.size(); ++cpu) {
        for (const Cache& cache : machine.caches[cpu]) {
            size_t index = 0;
            while (index < distinct.size() && !sameCache(distinct[index], cache)) {
                ++index;
            }
            if (index == distinct.size()) {
                distinct.push_back(cache);
            }
            const uint64_t use = cacheUse(static_cast<uint32_t>(index), machine.places[cpu].apicId,
                                          cache.sharedBy != 0 ? cache.sharedBy : 1);
            all.push_back(use);
            uses.emplace_back(machine.places[cpu].coreType, use);
        }
    }
    sortCacheUses(all.data(), all.size());
    std::set<std::string> spreads;
    for (const CoreType type : {CoreType::performance, CoreType::efficient, CoreType::unnamed}) {
        std::vector<uint64_t> subset;
        for (const auto& [usedBy, use] : uses) {
            if (usedBy == type) {
                subset.push_back(use);
            }
        }
        sortCacheUses(subset.data(), subset.size());
        for (uint32_t index = 0; index < distinct.size(); ++index) {
            const CacheSpread spread =
                spreadOf(index, all.data(), all.size(), subset.data(), subset.size());
            if (spread.instances == 0) {
                continue;
            }
            const std::string cpus =
                spread.fewestCpus == spread.mostCpus
                    ? std::to_string(spread.mostCpus)
                    : std::to_string(spread.fewestCpus) + "-" + std::to_string(spread.mostCpus);
            spreads.insert(typeName(type) + " " + label(distinct[index]) + ": " +
                           std::to_string(spread.instances) + " instances of " + cpus + " CPUs");
        }
    }
    return spreads;
}

TEST(CpuPlaces, HybridMachinesCountAsTheirVendorSays) {
    for (const auto& entry : std::filesystem::directory_iterator(TARVIX_DETAIL_MACHINE_DIR)) {
        const std::string path = entry.path().string();
        const Machine machine = machineOf(path);
        std::vector<uint32_t> scratch(machine.places.size());
        const CountedTopology topology =
            countTopology(machine.places.data(), machine.places.size(), machine.layout, scratch.data());
        CoreTypeCount types[coreTypeKinds];
        const size_t kinds = countCoreTypes(machine.places.data(), machine.places.size(),
                                            machine.layout, types, scratch.data());
        const std::set<std::string> spreads = cacheSpreads(machine);
        std::ifstream file(path);
        size_t typesSeen = 0;
        for (std::string line; std::getline(file, line);) {
            if (line.rfind("expect cpus ", 0) == 0) {
                EXPECT_EQ(std::to_string(topology.cpus), line.substr(12)) << path;
            } else if (line.rfind("expect topology ", 0) == 0) {
                EXPECT_EQ(describe(topology), line.substr(16)) << path;
            } else if (line.rfind("expect type ", 0) == 0) {
                ASSERT_LT(typesSeen, kinds) << path << ": " << line;
                const CoreTypeCount& type = types[typesSeen++];
                EXPECT_EQ(typeName(type.type) + " " + counted(type.cores, "cores") +
                              " " + counted(type.threads, "threads"),
                          line.substr(12))
                    << path;
            } else if (line.rfind("expect cache ", 0) == 0) {
                EXPECT_EQ(spreads.count(line.substr(13)), 1u) << path << ": " << line;
            }
        }
        EXPECT_EQ(typesSeen, kinds) << path;
    }
}

// Made-up CPUs: IDs with gaps count what is there, duplicates are the
// caller's to leave out, and a CPU without an ID is not counted.
TEST(CpuPlaces, CountsOnlyTheCpusPlacedAndTheMostAnyCoreHas) {
    ApicLayout layout{};
    layout.coreShift = 1;
    layout.packageShift = 4;
    const std::vector<CpuPlace> cpus = {
        {true, 0x00, CoreType::unnamed, 0}, {true, 0x01, CoreType::unnamed, 0},
        {true, 0x04, CoreType::unnamed, 0},  // a core with one of its two threads read
        {true, 0x10, CoreType::unnamed, 0},  // a second package
        {false, 0x99, CoreType::unnamed, 0},
    };
    std::vector<uint32_t> scratch(cpus.size());
    const CountedTopology topology = countTopology(cpus.data(), cpus.size(), layout, scratch.data());
    EXPECT_EQ(describe(topology),
              "2 packages, 3 cores, 2 threads per core, 2 cores per package, 3 logical per package");
    EXPECT_EQ(topology.cpus, 4u);
}

// Leaf 1 EBX 31-24 is an APIC ID from the Pentium 4 and the K8 on: the two
// CPUs of a dual Pentium III or Athlon MP board both read 0 there, which is
// no place (their leaf 1 EBX as recorded: InstLatx64's dual Tualatin and
// Athlon MP dumps, a Pentium 4 Xeon's second package, a Pentium M).
TEST(CpuPlaces, LeafOneGivesAnApicIdFromThePentium4AndTheK8On) {
    struct Case {
        const char* what;
        uint32_t leaf0Ebx, leaf0Edx, leaf0Ecx;
        uint32_t signature, leaf1Ebx;
        bool placed;
    };
    constexpr uint32_t intel[] = {0x756E6547, 0x49656E69, 0x6C65746E};
    constexpr uint32_t amd[] = {0x68747541, 0x69746E65, 0x444D4163};
    const Case cases[] = {
        {"Pentium III Tualatin", intel[0], intel[1], intel[2], 0x6B1, 0x00000003, false},
        {"Pentium III Coppermine", intel[0], intel[1], intel[2], 0x683, 0x00000002, false},
        {"Pentium Pro", intel[0], intel[1], intel[2], 0x619, 0x00000000, false},
        {"Pentium M Dothan", intel[0], intel[1], intel[2], 0x6D8, 0x00000000, true},
        {"Pentium 4 Xeon, second package", intel[0], intel[1], intel[2], 0xF29, 0x06020800, true},
        {"Athlon MP", amd[0], amd[1], amd[2], 0x662, 0x00000000, false},
        {"Opteron", amd[0], amd[1], amd[2], 0x20F12, 0x01000800, true},
    };
    for (const Case& made : cases) {
        replay::RecordedProcessor processor;
        processor.set(0, 0, {1, made.leaf0Ebx, made.leaf0Ecx, made.leaf0Edx});
        processor.set(1, 0, {made.signature, made.leaf1Ebx, 0, 0});
        ApicLayout layout{};
        uint32_t apicId = 0xFFFF;
        const Vendor vendor = vendorOf(processor);
        EXPECT_EQ(apicIdentity(processor, vendor, signatureOf(processor), apicId, layout), made.placed)
            << made.what;
        if (made.placed) {
            EXPECT_EQ(apicId, made.leaf1Ebx >> 24) << made.what;
        }
    }
}

}  // namespace
}  // namespace tarvix::detail
