#include "leaves.h"

#include <string.h>

namespace tarvix::detail {

namespace {

uint32_t rangeBaseOf(uint32_t leaf) {
    return leaf & 0xFFFF0000u;
}

// Hypervisors put further signatures at 0x40000100, 0x40000200, ...: each
// block of 0x100 leaves has its own limit.
uint32_t limitLeafOf(uint32_t leaf) {
    const uint32_t base = rangeBaseOf(leaf);
    return base == hypervisorLeafBase ? leaf & 0xFFFFFF00u : base;
}

// The highest leaf of the range beginning at first that its recorded limit
// leaf reports. Outside the standard range a limit without its range's top
// bits is no limit at all: the processor answered with some other leaf.
uint32_t highestOf(const CpuidLeaf* limit, uint32_t first) {
    if (limit == nullptr || limit->eax < first ||
        (first != 0 && rangeBaseOf(limit->eax) != rangeBaseOf(first))) {
        return first;
    }
    return limit->eax;
}

}  // namespace

uint32_t highestReportedLeaf(const RecordedProcessor& processor, uint32_t first) {
    return highestOf(processor.find(first), first);
}

const CpuidLeaf* reportedLeaf(const RecordedProcessor& processor, uint32_t leaf,
                              uint32_t subLeaf) {
    const uint32_t limitLeaf = limitLeafOf(leaf);
    const CpuidLeaf* limit = processor.find(limitLeaf);
    if (leaf == limitLeaf) {
        return limit == nullptr || subLeaf == 0 ? limit : processor.find(leaf, subLeaf);
    }
    return limit != nullptr && highestOf(limit, limitLeaf) >= leaf ? processor.find(leaf, subLeaf)
                                                                  : nullptr;
}

const CpuidLeaf* listedSubLeaf(const RecordedProcessor& processor, uint32_t leaf,
                               uint32_t subLeaf) {
    const CpuidLeaf* first = reportedLeaf(processor, leaf);
    return first != nullptr && first->eax >= subLeaf ? reportedLeaf(processor, leaf, subLeaf)
                                                     : nullptr;
}

bool bitSet(const RecordedProcessor& processor, uint32_t leaf, uint32_t subLeaf, Register name,
            unsigned bit) {
    const CpuidLeaf* answer = reportedLeaf(processor, leaf, subLeaf);
    return answer != nullptr && ((registerOf(*answer, name) >> bit) & 1u) != 0;
}

void vendorText(const RecordedProcessor& processor, char (&text)[13]) {
    const CpuidLeaf* leaf0 = processor.find(0);
    const VendorText vendor = leaf0 != nullptr ? decodeVendor(*leaf0) : VendorText{};
    memcpy(text, vendor.text, sizeof text);
}

void brandText(const RecordedProcessor& processor, char (&text)[brandTextSize]) {
    constexpr uint32_t firstBrandLeaf = 0x80000002u;
    memset(text, 0, sizeof text);
    for (uint32_t index = 0; index < 3; ++index) {
        const CpuidLeaf* leaf = reportedLeaf(processor, firstBrandLeaf + index);
        if (leaf == nullptr) {
            text[0] = '\0';
            return;
        }
        storeRegisterText(text + 16 * index, leaf->eax);
        storeRegisterText(text + 16 * index + 4, leaf->ebx);
        storeRegisterText(text + 16 * index + 8, leaf->ecx);
        storeRegisterText(text + 16 * index + 12, leaf->edx);
    }
}

Vendor vendorOf(const RecordedProcessor& processor) {
    struct Identification {
        const char* text;
        Vendor vendor;
    };
    // The identification strings from each vendor's own documentation.
    constexpr Identification vendors[] = {
        {"GenuineIntel", Vendor::intel},       {"AuthenticAMD", Vendor::amd},
        {"AMDisbetter!", Vendor::amd},         {"HygonGenuine", Vendor::hygon},
        {"CentaurHauls", Vendor::centaur},     {"  Shanghai  ", Vendor::zhaoxin},
        {"CyrixInstead", Vendor::cyrix},       {"GenuineTMx86", Vendor::transmeta},
        {"TransmetaCPU", Vendor::transmeta},   {"Geode by NSC", Vendor::nationalSemiconductor},
        {"NexGenDriven", Vendor::nexgen},      {"RiseRiseRise", Vendor::rise},
        {"SiS SiS SiS ", Vendor::sis},         {"UMC UMC UMC ", Vendor::umc},
        {"Vortex86 SoC", Vendor::vortex},      {"Genuine  RDC", Vendor::rdc},
    };
    char text[13];
    vendorText(processor, text);
    for (const Identification& known : vendors) {
        if (memcmp(text, known.text, sizeof text) == 0) {
            return known.vendor;
        }
    }
    return Vendor::unknown;
}

ProcessorSignature signatureOf(const RecordedProcessor& processor) {
    const CpuidLeaf* leaf1 = reportedLeaf(processor, 1);
    return leaf1 != nullptr ? decodeProcessorSignature(leaf1->eax) : ProcessorSignature{0, 0, 0};
}

}  // namespace tarvix::detail
