// Reading a recorded processor as its decoders must: a leaf counts only
// when it was recorded and lies within the limit its range's first leaf
// reports, so that a stale or garbage answer above the limit never decodes.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "processor_signature.h"
#include "register_text.h"
#include "recorded_processor.h"

namespace tarvix::detail {

using platform::CpuidLeaf;
using replay::RecordedProcessor;

constexpr uint32_t hypervisorLeafBase = 0x40000000u;
constexpr uint32_t centaurLeafBase = 0xC0000000u;

// The highest leaf of the range beginning at first that its first leaf
// reports; first itself when that names no further leaf of the range, or
// was not recorded.
uint32_t highestReportedLeaf(const RecordedProcessor& processor, uint32_t first);

// Null when the leaf (or sub-leaf) is absent or above its range's limit.
// A range's own first leaf is there when recorded.
const CpuidLeaf* reportedLeaf(const RecordedProcessor& processor, uint32_t leaf,
                              uint32_t subLeaf = 0);

// Null also when the sub-leaf lies beyond the highest that sub-leaf 0's EAX
// reports, as leaves 7, 0x1D, 0x1E, 0x24 and 0x29 count theirs.
const CpuidLeaf* listedSubLeaf(const RecordedProcessor& processor, uint32_t leaf,
                               uint32_t subLeaf);

// Whether bit of the register word is set; false for an absent leaf.
enum class Register : uint8_t { eax, ebx, ecx, edx };
// Inline: the decoders ask it for every bit they test.
inline uint32_t registerOf(const CpuidLeaf& answer, Register name) {
    switch (name) {
        case Register::eax:
            return answer.eax;
        case Register::ebx:
            return answer.ebx;
        case Register::ecx:
            return answer.ecx;
        case Register::edx:
            return answer.edx;
    }
    return 0;
}
bool bitSet(const RecordedProcessor& processor, uint32_t leaf, uint32_t subLeaf, Register name,
            unsigned bit);

// The vendors by leaf 0's twelve-byte identification, as each documents it.
enum class Vendor {
    unknown,
    intel,       // "GenuineIntel"
    amd,         // "AuthenticAMD", "AMDisbetter!" (early K5)
    hygon,       // "HygonGenuine"
    centaur,     // "CentaurHauls" (IDT WinChip, VIA)
    zhaoxin,     // "  Shanghai  "
    cyrix,       // "CyrixInstead"
    transmeta,   // "GenuineTMx86", "TransmetaCPU"
    nationalSemiconductor,  // "Geode by NSC"
    nexgen,      // "NexGenDriven"
    rise,        // "RiseRiseRise"
    sis,         // "SiS SiS SiS "
    umc,         // "UMC UMC UMC "
    vortex,      // "Vortex86 SoC"
    rdc,         // "Genuine  RDC"
};
// One more than the last vendor above.
constexpr size_t vendorCount = static_cast<size_t>(Vendor::rdc) + 1;
Vendor vendorOf(const RecordedProcessor& processor);

// Leaf 0's twelve bytes of identification as they stand (EBX, EDX, ECX);
// empty without leaf 0.
void vendorText(const RecordedProcessor& processor, char (&text)[13]);

// Leaves 0x80000002-4's 48 bytes of brand string up to its first NUL, blanks
// kept; empty when the leaves are not all reported.
constexpr size_t brandTextSize = 3 * 16 + 1;
void brandText(const RecordedProcessor& processor, char (&text)[brandTextSize]);

// Leaf 1's signature; family 0 when leaf 1 is not reported.
ProcessorSignature signatureOf(const RecordedProcessor& processor);

}  // namespace tarvix::detail
