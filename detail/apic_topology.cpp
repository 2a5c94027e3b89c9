#include "apic_topology.h"

#include <stdlib.h>

#include "leaves.h"
#include "register_field.h"
#include "topology_leaves.h"

namespace tarvix::detail {

namespace {

using namespace topology_leaves;

// The bits that number count things: the smallest width w with 2^w >= count.
uint8_t widthFor(uint32_t count) {
    uint8_t width = 0;
    while (width < 32 && (uint64_t{1} << width) < count) {
        ++width;
    }
    return width;
}

// Leaves 0xB and 0x1F (Intel SDM vol. 2A, CPUID, "V2 Extended Topology
// Enumeration Leaf"): per level up to the first of type 0, ECX 15-8 its
// type (1 SMT, 2 core, 3 module, 4 tile, 5 die, 6 die group) and EAX 4-0
// the shift that gives the ID of the next level up; EDX the x2APIC ID. A
// level's own ID is the APIC ID shifted by the level below's shift.
bool extendedTopologyIdentity(const replay::RecordedProcessor& processor, uint32_t leaf,
                              uint32_t& apicId, ApicLayout& layout) {
    enum : uint32_t { invalidLevel = 0, smtLevel = 1, coreLevel = 2, moduleLevel = 3, dieLevel = 5 };
    ApicLayout found{};
    uint32_t below = 0;
    bool anyLevel = false;
    for (uint32_t subLeaf = 0; subLeaf < maxTopologySubLeaves; ++subLeaf) {
        const CpuidLeaf* answer = reportedLeaf(processor, leaf, subLeaf);
        if (answer == nullptr || fieldOf(answer->ecx, 8, 8) == invalidLevel) {
            break;
        }
        const uint32_t shift = fieldOf(answer->eax, 0, 5);
        if (shift < below) {
            return false;
        }
        switch (fieldOf(answer->ecx, 8, 8)) {
            case smtLevel:
                // A core's ID is above its threads'.
                found.coreShift = static_cast<uint8_t>(shift);
                break;
            case coreLevel:
                found.coreShift = static_cast<uint8_t>(below);
                break;
            case moduleLevel:
                found.moduleShift = static_cast<uint8_t>(below);
                found.reportsModules = true;
                break;
            case dieLevel:
                found.dieShift = static_cast<uint8_t>(below);
                found.reportsDies = true;
                break;
            default:
                break;
        }
        if (subLeaf == 0) {
            apicId = answer->edx;
        }
        below = shift;
        anyLevel = true;
    }
    if (!anyLevel) {
        return false;
    }
    found.packageShift = static_cast<uint8_t>(below);
    layout = found;
    return true;
}

// AMD's Fn8000_0026 (AMD APM vol. 3, "Extended CPU Topology"): per level up
// to the first of type 0, ECX 15-8 its type, EAX 4-0 the shift that gives
// the ID of a domain of that type (a core's threads, unlike leaf 0xB, are
// its own level), EDX the extended APIC ID. The complex is no module: the
// kernel's topology_ext.c maps the levels to its SMT, core, tile and die
// domains.
bool amdExtendedIdentity(const replay::RecordedProcessor& processor, uint32_t& apicId,
                         ApicLayout& layout) {
    ApicLayout found{};
    bool socket = false;
    for (uint32_t subLeaf = 0; subLeaf < maxTopologySubLeaves; ++subLeaf) {
        const CpuidLeaf* answer = reportedLeaf(processor, amdExtendedTopologyLeaf, subLeaf);
        if (answer == nullptr || fieldOf(answer->ecx, 8, 8) == amdInvalidLevel) {
            break;
        }
        const uint8_t shift = static_cast<uint8_t>(fieldOf(answer->eax, 0, 5));
        switch (fieldOf(answer->ecx, 8, 8)) {
            case amdCoreLevel:
                found.coreShift = shift;
                apicId = answer->edx;
                break;
            case amdComplexLevel:
                found.complexShift = shift;
                found.reportsComplexes = true;
                break;
            case amdDieLevel:
                found.dieShift = shift;
                found.reportsDies = true;
                break;
            case amdSocketLevel:
                found.packageShift = shift;
                socket = true;
                break;
            default:
                break;
        }
    }
    // Each level reported lies within the next one up.
    const uint8_t complexShift = found.reportsComplexes ? found.complexShift : found.coreShift;
    const uint8_t dieShift = found.reportsDies ? found.dieShift : complexShift;
    if (!socket || complexShift < found.coreShift || dieShift < complexShift ||
        found.packageShift < dieShift) {
        return false;
    }
    layout = found;
    return true;
}

// AMD and Hygon with topology extensions (AMD APM vol. 3, CPUID Fn8000_001E
// and Fn8000_0008): 0x8000001E EAX the extended APIC ID, EBX 15-8 the threads
// of a core less one (from family 17h; before it, the cores of a compute
// unit, each one thread); 0x80000008 ECX 15-12 the APIC ID bits of the
// package's logical processors, or 7-0 their count less one when 0.
bool amdIdentity(const replay::RecordedProcessor& processor, const ProcessorSignature& signature,
                 uint32_t& apicId, ApicLayout& layout) {
    const CpuidLeaf* ids = reportedLeaf(processor, amdProcessorTopologyLeaf);
    const CpuidLeaf* sizes = reportedLeaf(processor, amdSizesLeaf);
    if (ids == nullptr || sizes == nullptr ||
        !bitSet(processor, amdFeatureLeaf, 0, Register::ecx, topologyExtensionsBit)) {
        return false;
    }
    const uint32_t threads = signature.family >= firstAmdFamilyWithThreads
                                 ? fieldOf(ids->ebx, 8, 8) + 1
                                 : 1;
    const uint32_t idBits = fieldOf(sizes->ecx, 12, 4);
    layout = ApicLayout{};
    layout.coreShift = widthFor(threads);
    layout.packageShift = idBits != 0 ? static_cast<uint8_t>(idBits)
                                      : widthFor(fieldOf(sizes->ecx, 0, 8) + 1);
    apicId = ids->eax;
    return layout.packageShift >= layout.coreShift;
}

// Whether leaf 1 EBX 31-24 holds the initial APIC ID. Intel: "This field was
// introduced in the Pentium 4 processor" (SDM vol. 2A, CPUID, the editions
// that still list the P6 family); the P6 family's Pentium Pro, II and III
// (models 1 to 0xB) leave it zero, the Pentium M (9, 0xD) and later fill it.
// AMD: from the K8 (family 0xF; AMD APM vol. 3, Fn0000_0001_EBX
// LocalApicId), zero on the K7 and K6. Two processors of a dual P3 or Athlon
// MP board both read 0: not an ID.
bool reportsInitialApicId(Vendor vendor, const ProcessorSignature& signature) {
    constexpr int32_t p6Family = 6;
    constexpr uint32_t pentiumM = 9;
    constexpr uint32_t lastP6WithoutId = 0xB;
    constexpr int32_t firstAmdFamilyWithId = 0xF;
    switch (vendor) {
        case Vendor::intel:
            return signature.family > p6Family ||
                   (signature.family == p6Family &&
                    (signature.model == pentiumM || signature.model > lastP6WithoutId));
        case Vendor::amd:
            return signature.family >= firstAmdFamilyWithId;
        default:
            return true;
    }
}

// Leaf 1 EBX 31-24, the initial APIC ID (Intel SDM vol. 2A, CPUID leaf 01H;
// vol. 3A, "Identifying Topology Using CPUID Leaves 01H and 04H"): with HTT,
// EBX 23-16 addresses the package's logical processors and leaf 4 EAX 31-26
// plus one its cores; the SMT field is as wide as the logical processors of
// a core need.
bool initialIdentity(const replay::RecordedProcessor& processor, Vendor vendor,
                     const ProcessorSignature& signature, uint32_t& apicId, ApicLayout& layout) {
    const CpuidLeaf* features = reportedLeaf(processor, featureLeaf);
    if (features == nullptr || !reportsInitialApicId(vendor, signature)) {
        return false;
    }
    layout = ApicLayout{};
    apicId = fieldOf(features->ebx, 24, 8);
    if (fieldOf(features->edx, hyperThreadingBit, 1) == 0) {
        return true;
    }
    const uint32_t logical = fieldOf(features->ebx, 16, 8);
    uint32_t cores = 1;
    const CpuidLeaf* caches = reportedLeaf(processor, deterministicCacheLeaf);
    if (caches != nullptr && fieldOf(caches->eax, 0, 5) != 0) {
        cores = fieldOf(caches->eax, 26, 6) + 1;
    }
    const CpuidLeaf* sizes = reportedLeaf(processor, amdSizesLeaf);
    if ((vendor == Vendor::amd || vendor == Vendor::hygon) && sizes != nullptr) {
        cores = fieldOf(sizes->ecx, 0, 8) + 1;
    }
    layout.packageShift = widthFor(logical);
    layout.coreShift = widthFor(cores != 0 && logical > cores ? (logical + cores - 1) / cores : 1);
    return layout.packageShift >= layout.coreShift;
}

int compareValues(const void* left, const void* right) {
    const uint32_t a = *static_cast<const uint32_t*>(left);
    const uint32_t b = *static_cast<const uint32_t*>(right);
    return a < b ? -1 : a > b ? 1 : 0;
}

uint32_t shifted(uint32_t value, uint8_t shift) {
    return shift >= 32 ? 0 : value >> shift;
}

// The distinct IDs of a level over the CPUs, shifted by shift.
size_t fillShifted(const CpuPlace* cpus, size_t count, uint8_t shift, uint32_t* scratch) {
    size_t filled = 0;
    for (size_t at = 0; at < count; ++at) {
        if (cpus[at].hasApicId) {
            scratch[filled++] = shifted(cpus[at].apicId, shift);
        }
    }
    return filled;
}

// The most distinct IDs of one level that a package holds, from the IDs of
// that level (each as shifted by shift, sorted, in place).
uint32_t mostInAPackage(uint32_t* ids, size_t count, uint8_t shift, uint8_t packageShift) {
    uint32_t previous = 0;
    size_t distinct = 0;
    for (size_t at = 0; at < count; ++at) {
        const uint32_t id = ids[at];
        if (at == 0 || id != previous) {
            ids[distinct++] = shifted(id, static_cast<uint8_t>(packageShift - shift));
        }
        previous = id;
    }
    return distinctOf(ids, distinct).mostEqual;
}

}  // namespace

bool apicIdentity(const replay::RecordedProcessor& processor, Vendor vendor,
                  const ProcessorSignature& signature, uint32_t& apicId, ApicLayout& layout) {
    const bool amd = vendor == Vendor::amd || vendor == Vendor::hygon;
    return (amd && amdExtendedIdentity(processor, apicId, layout)) ||
           extendedTopologyIdentity(processor, extendedTopologyV2Leaf, apicId, layout) ||
           extendedTopologyIdentity(processor, extendedTopologyLeaf, apicId, layout) ||
           (amd && amdIdentity(processor, signature, apicId, layout)) ||
           initialIdentity(processor, vendor, signature, apicId, layout);
}

Distinct distinctOf(uint32_t* values, size_t count) {
    // qsort wants a real array even for nothing to sort.
    if (count > 1) {
        qsort(values, count, sizeof *values, compareValues);
    }
    Distinct distinct{0, 0};
    size_t run = 0;
    for (size_t at = 0; at < count; ++at) {
        run = at > 0 && values[at] == values[at - 1] ? run + 1 : 1;
        distinct.values += run == 1 ? 1 : 0;
        distinct.mostEqual = run > distinct.mostEqual ? static_cast<uint32_t>(run) : distinct.mostEqual;
    }
    return distinct;
}

CountedTopology countTopology(const CpuPlace* cpus, size_t count, const ApicLayout& layout,
                              uint32_t* scratch) {
    CountedTopology counted{};
    const size_t placed = fillShifted(cpus, count, layout.coreShift, scratch);
    counted.cpus = static_cast<uint32_t>(placed);
    const Distinct cores = distinctOf(scratch, placed);
    counted.cores = cores.values;
    counted.threadsPerCore = cores.mostEqual;
    counted.coresPerPackage = mostInAPackage(scratch, placed, layout.coreShift, layout.packageShift);
    const Distinct packages =
        distinctOf(scratch, fillShifted(cpus, count, layout.packageShift, scratch));
    counted.packages = packages.values;
    counted.logicalPerPackage = packages.mostEqual;
    if (layout.reportsComplexes) {
        const size_t filled = fillShifted(cpus, count, layout.complexShift, scratch);
        counted.complexes = distinctOf(scratch, filled).values;
        counted.complexesPerPackage =
            mostInAPackage(scratch, filled, layout.complexShift, layout.packageShift);
    }
    if (layout.reportsDies) {
        counted.dies = distinctOf(scratch, fillShifted(cpus, count, layout.dieShift, scratch)).values;
    }
    if (layout.reportsModules) {
        counted.modules =
            distinctOf(scratch, fillShifted(cpus, count, layout.moduleShift, scratch)).values;
    }
    return counted;
}

}  // namespace tarvix::detail
