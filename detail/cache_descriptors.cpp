#include "cache_descriptors.h"

#include "leaves.h"
#include "register_field.h"

namespace tarvix::detail {

namespace {

struct Descriptor {
    uint8_t value;
    uint8_t level;
    CacheType type;
    uint32_t sizeKiB;
    uint8_t ways;
    uint8_t lineBytes;
};

constexpr CacheType data = CacheType::data;
constexpr CacheType instruction = CacheType::instruction;
constexpr CacheType unified = CacheType::unified;

// Intel's table of leaf 2 descriptors (Intel SDM vol. 2A, CPUID, "Encoding of
// Cache and TLB Descriptors"; 39H-3EH from its editions of 2002 to 2008,
// which still listed them). Only caches: TLBs, prefetch sizes and
// trace caches (70H-73H) describe no cache of data or instructions. 40H says
// there is no L2 (or no L3) and adds nothing; 49H is handled below.
constexpr Descriptor intelDescriptors[] = {
    {0x06, 1, instruction, 8, 4, 32},
    {0x08, 1, instruction, 16, 4, 32},
    {0x09, 1, instruction, 32, 4, 64},
    {0x0A, 1, data, 8, 2, 32},
    {0x0C, 1, data, 16, 4, 32},
    {0x0D, 1, data, 16, 4, 64},
    {0x0E, 1, data, 24, 6, 64},
    {0x1D, 2, unified, 128, 2, 64},
    {0x21, 2, unified, 256, 8, 64},
    {0x22, 3, unified, 512, 4, 64},
    {0x23, 3, unified, 1024, 8, 64},
    {0x24, 2, unified, 1024, 16, 64},
    {0x25, 3, unified, 2048, 8, 64},
    {0x29, 3, unified, 4096, 8, 64},
    {0x2C, 1, data, 32, 8, 64},
    {0x30, 1, instruction, 32, 8, 64},
    {0x39, 2, unified, 128, 4, 64},
    {0x3A, 2, unified, 192, 6, 64},
    {0x3B, 2, unified, 128, 2, 64},
    {0x3C, 2, unified, 256, 4, 64},
    {0x3D, 2, unified, 384, 6, 64},
    {0x3E, 2, unified, 512, 4, 64},
    {0x41, 2, unified, 128, 4, 32},
    {0x42, 2, unified, 256, 4, 32},
    {0x43, 2, unified, 512, 4, 32},
    {0x44, 2, unified, 1024, 4, 32},
    {0x45, 2, unified, 2048, 4, 32},
    {0x46, 3, unified, 4096, 4, 64},
    {0x47, 3, unified, 8192, 8, 64},
    {0x48, 2, unified, 3072, 12, 64},
    {0x49, 2, unified, 4096, 16, 64},
    {0x4A, 3, unified, 6144, 12, 64},
    {0x4B, 3, unified, 8192, 16, 64},
    {0x4C, 3, unified, 12288, 12, 64},
    {0x4D, 3, unified, 16384, 16, 64},
    {0x4E, 2, unified, 6144, 24, 64},
    {0x60, 1, data, 16, 8, 64},
    {0x66, 1, data, 8, 4, 64},
    {0x67, 1, data, 16, 4, 64},
    {0x68, 1, data, 32, 4, 64},
    {0x78, 2, unified, 1024, 4, 64},
    {0x79, 2, unified, 128, 8, 64},
    {0x7A, 2, unified, 256, 8, 64},
    {0x7B, 2, unified, 512, 8, 64},
    {0x7C, 2, unified, 1024, 8, 64},
    {0x7D, 2, unified, 2048, 8, 64},
    {0x7F, 2, unified, 512, 2, 64},
    {0x80, 2, unified, 512, 8, 64},
    {0x82, 2, unified, 256, 8, 32},
    {0x83, 2, unified, 512, 8, 32},
    {0x84, 2, unified, 1024, 8, 32},
    {0x85, 2, unified, 2048, 8, 32},
    {0x86, 2, unified, 512, 4, 64},
    {0x87, 2, unified, 1024, 8, 64},
    {0xD0, 3, unified, 512, 4, 64},
    {0xD1, 3, unified, 1024, 4, 64},
    {0xD2, 3, unified, 2048, 4, 64},
    {0xD6, 3, unified, 1024, 8, 64},
    {0xD7, 3, unified, 2048, 8, 64},
    {0xD8, 3, unified, 4096, 8, 64},
    {0xDC, 3, unified, 1536, 12, 64},
    {0xDD, 3, unified, 3072, 12, 64},
    {0xDE, 3, unified, 6144, 12, 64},
    {0xE2, 3, unified, 2048, 16, 64},
    {0xE3, 3, unified, 4096, 16, 64},
    {0xE4, 3, unified, 8192, 16, 64},
    {0xEA, 3, unified, 12288, 24, 64},
    {0xEB, 3, unified, 18432, 24, 64},
    {0xEC, 3, unified, 24576, 24, 64},
};

// 49H is the L3 of the Xeon MP of family 15 model 6 and an L2 on every other
// processor that reports it.
constexpr uint8_t l2OrXeonMpL3 = 0x49;

// Cyrix's own leaf 2 descriptors (Cyrix's CPUID application note for the
// 6x86MX, MII and MediaGX MMX Enhanced): 70H is a TLB, 80H the unified L1.
constexpr Descriptor cyrixDescriptors[] = {
    {0x80, 1, unified, 16, 4, 16},
};

// Leaf 2's count of calls needed (its AL) never exceeds a few.
constexpr uint32_t maxDescriptorSubLeaves = 16;

template <size_t size>
const Descriptor* lookUp(const Descriptor (&table)[size], uint8_t value) {
    for (const Descriptor& descriptor : table) {
        if (descriptor.value == value) {
            return &descriptor;
        }
    }
    return nullptr;
}

}  // namespace

Caches descriptorCaches(const RecordedProcessor& processor, Vendor vendor,
                        const ProcessorSignature& signature) {
    if (vendor != Vendor::intel && vendor != Vendor::cyrix) {
        return {};
    }
    const CpuidLeaf* first = reportedLeaf(processor, 2);
    if (first == nullptr) {
        return {};
    }
    const bool xeonMp = signature.family == 15 && signature.model == 6;
    const uint32_t calls = fieldOf(first->eax, 0, 8);
    Caches caches;
    for (uint32_t subLeaf = 0; subLeaf < calls && subLeaf < maxDescriptorSubLeaves; ++subLeaf) {
        const CpuidLeaf* answer = reportedLeaf(processor, 2, subLeaf);
        if (answer == nullptr) {
            break;
        }
        const uint32_t words[] = {answer->eax, answer->ebx, answer->ecx, answer->edx};
        for (size_t word = 0; word < 4; ++word) {
            // Bit 31 set: the register holds no descriptors.
            if (fieldOf(words[word], 31, 1) != 0) {
                continue;
            }
            // AL is the count of calls, not a descriptor.
            for (unsigned byte = word == 0 ? 1 : 0; byte < 4; ++byte) {
                const auto value = static_cast<uint8_t>(fieldOf(words[word], 8 * byte, 8));
                const Descriptor* descriptor = vendor == Vendor::intel
                                                   ? lookUp(intelDescriptors, value)
                                                   : lookUp(cyrixDescriptors, value);
                if (descriptor == nullptr) {
                    continue;
                }
                Cache cache;
                cache.level = value == l2OrXeonMpL3 && xeonMp ? 3 : descriptor->level;
                cache.type = descriptor->type;
                cache.sizeKiB = descriptor->sizeKiB;
                cache.ways = descriptor->ways;
                cache.lineBytes = descriptor->lineBytes;
                caches.add(cache);
            }
        }
    }
    return caches;
}

}  // namespace tarvix::detail
