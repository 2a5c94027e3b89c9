// Cores by vendor and signature, as the vendors name them, a hybrid's two
// cores told apart by leaf 0x1A or 0x80000026, and no name for what nobody
// documents.
#include "microarchitecture.h"

#include <gtest/gtest.h>

#include <string>

#include "recorded.h"

namespace tarvix::detail {
namespace {

using platform::CpuidLeaf;
using testing::recordedAs;
using testing::microarchitectureOf;

std::string nameOf(const char* name) {
    return name != nullptr ? name : "(none)";
}

TEST(Microarchitecture, CoresByVendorFamilyModelAndStepping) {
    struct Case {
        const char* vendor;
        uint32_t signature;  // leaf 1 EAX
        const char* expected;
    };
    // Signatures from the vendors' revision guides and errata documents.
    const Case cases[] = {
        {"GenuineIntel", 0x00000543, "P5"},            // Pentium MMX
        {"GenuineIntel", 0x00000633, "P6"},            // Pentium II Klamath
        {"GenuineIntel", 0x000006B1, "P6"},            // Pentium III Tualatin
        {"GenuineIntel", 0x000006D8, "Pentium M"},     // Dothan
        {"GenuineIntel", 0x00000F29, "NetBurst"},      // Northwood
        {"GenuineIntel", 0x00000F65, "NetBurst"},      // Cedar Mill
        {"GenuineIntel", 0x000006F6, "Core"},          // Conroe
        {"GenuineIntel", 0x0001067A, "Penryn"},        // Wolfdale
        {"GenuineIntel", 0x000106A5, "Nehalem"},       // Bloomfield
        {"GenuineIntel", 0x000206C2, "Westmere"},      // Gulftown
        {"GenuineIntel", 0x000206A7, "Sandy Bridge"},  // Core i7-2600K
        {"GenuineIntel", 0x000306A9, "Ivy Bridge"},
        {"GenuineIntel", 0x000306C3, "Haswell"},
        {"GenuineIntel", 0x000306D4, "Broadwell"},
        {"GenuineIntel", 0x000506E3, "Skylake"},
        {"GenuineIntel", 0x000906EA, "Skylake"},       // Coffee Lake
        {"GenuineIntel", 0x000806EC, "Skylake"},       // Whiskey Lake
        {"GenuineIntel", 0x000A0655, "Skylake"},       // Comet Lake
        {"GenuineIntel", 0x00050657, "Skylake"},       // Cascade Lake
        {"GenuineIntel", 0x00060663, "Cannon Lake"},
        {"GenuineIntel", 0x000706E5, "Sunny Cove"},    // Ice Lake
        {"GenuineIntel", 0x000806C1, "Willow Cove"},   // Tiger Lake
        {"GenuineIntel", 0x000A0671, "Cypress Cove"},  // Rocket Lake
        {"GenuineIntel", 0x000806F8, "Golden Cove"},   // Sapphire Rapids
        {"GenuineIntel", 0x000C06F2, "Raptor Cove"},   // Emerald Rapids
        {"GenuineIntel", 0x000A06D1, "Redwood Cove"},  // Granite Rapids
        {"GenuineIntel", 0x000106C2, "Bonnell"},
        {"GenuineIntel", 0x00030678, "Silvermont"},
        {"GenuineIntel", 0x000406C4, "Airmont"},
        {"GenuineIntel", 0x000506C9, "Goldmont"},
        {"GenuineIntel", 0x000706A1, "Goldmont Plus"},
        {"GenuineIntel", 0x00090661, "Tremont"},
        {"GenuineIntel", 0x000B06E0, "Gracemont"},     // Alder Lake-N
        {"GenuineIntel", 0x000A06F3, "Crestmont"},     // Sierra Forest
        {"GenuineIntel", 0x000D0670, "Raptor Cove"},   // Bartlett Lake
        {"GenuineIntel", 0x00400F10, "Panther Cove"},  // Diamond Rapids: family 19
        {"GenuineIntel", 0x00000480, nullptr},         // i486: no row
        {"GenuineIntel", 0x00050671, nullptr},         // Knights Landing
        {"GenuineIntel", 0x00000701, nullptr},         // Itanium's family
        {"AuthenticAMD", 0x00000501, "K5"},
        {"AuthenticAMD", 0x00000591, "K6"},            // K6-III
        {"AuthenticAMD", 0x00000681, "K7"},            // Athlon XP Thoroughbred
        {"AuthenticAMD", 0x00020FB1, "K8"},            // Athlon 64 X2
        {"AuthenticAMD", 0x00100F42, "K10"},           // Phenom II Deneb
        {"AuthenticAMD", 0x00500F20, "Bobcat"},
        {"AuthenticAMD", 0x00600F12, "Bulldozer"},     // FX-8150
        {"AuthenticAMD", 0x00600F20, "Piledriver"},    // FX-8350
        {"AuthenticAMD", 0x00610F01, "Piledriver"},    // Trinity
        {"AuthenticAMD", 0x00630F01, "Steamroller"},   // Kaveri
        {"AuthenticAMD", 0x00660F01, "Excavator"},     // Carrizo
        {"AuthenticAMD", 0x00700F01, "Jaguar"},
        {"AuthenticAMD", 0x00730F01, "Puma"},
        {"AuthenticAMD", 0x00800F11, "Zen"},           // Ryzen 7 1800X
        {"AuthenticAMD", 0x00800F82, "Zen+"},          // Ryzen 7 2700X
        {"AuthenticAMD", 0x00870F10, "Zen 2"},         // Matisse
        {"AuthenticAMD", 0x00A20F10, "Zen 3"},         // Vermeer
        {"AuthenticAMD", 0x00A00F11, "Zen 3"},         // Milan
        {"AuthenticAMD", 0x00A40F41, "Zen 3+"},        // Rembrandt
        {"AuthenticAMD", 0x00A60F12, "Zen 4"},         // Raphael
        {"AuthenticAMD", 0x00B40F40, "Zen 5"},         // Granite Ridge
        {"AuthenticAMD", 0x00AA0F02, "Zen 4c"},        // EPYC 9754 Bergamo
        {"AuthenticAMD", 0x00A70F80, "Zen 4"},         // Phoenix 2: Zen 4c unnamed
        {"AuthenticAMD", 0x00B00F21, "Zen 5"},         // Turin
        {"AuthenticAMD", 0x00B10F10, "Zen 5c"},        // Turin Dense
        {"AuthenticAMD", 0x00850F00, "Zen"},           // family 17h model 50h, as the kernel's amd.c
        {"AuthenticAMD", 0x00BD0F00, "Zen 5"},         // family 1Ah model D0h, as the kernel's amd.c
        {"AuthenticAMD", 0x00B50F00, "Zen 6"},         // family 1Ah models 50h, 90h, D8h: Zen 6
        {"AuthenticAMD", 0x00B90F00, "Zen 6"},
        {"AuthenticAMD", 0x00BD0F80, "Zen 6"},
        {"AuthenticAMD", 0x00B30F00, nullptr},         // family 1Ah model 30h: none the kernel names
        {"AuthenticAMD", 0x00B20F40, nullptr},         // Strix Point: no core type
        {"AuthenticAMD", 0x00400F00, nullptr},         // family 13h: no such part
        {"HygonGenuine", 0x00900F01, "Dhyana"},
        {"GenuineIntel", 0x00900F01, nullptr},         // Hygon's signature, Intel's vendor
        {"CentaurHauls", 0x00000541, "WinChip C6"},
        {"CentaurHauls", 0x00000673, "Samuel 2"},
        {"CentaurHauls", 0x00000678, "Ezra"},
        {"CentaurHauls", 0x000006A9, "Esther"},
        {"CentaurHauls", 0x000006FD, "Isaiah"},
        {"CyrixInstead", 0x00000520, "6x86"},
        {"CyrixInstead", 0x00000540, "MediaGX"},
        {"CyrixInstead", 0x00000601, "6x86MX"},
        {"GenuineTMx86", 0x00000543, "Crusoe"},
        {"NexGenDriven", 0x00000502, "Nx586"},
        {"  Shanghai  ", 0x000107B5, nullptr},
    };
    for (const Case& c : cases) {
        const auto processor = recordedAs(c.vendor, {{1, 0, c.signature, 0, 0, 0}});
        EXPECT_EQ(nameOf(microarchitectureOf(processor)), nameOf(c.expected))
            << c.vendor << " " << std::hex << c.signature;
    }
}

TEST(Microarchitecture, AHybridsCoreTypePicksTheRecordedCore) {
    constexpr uint32_t alderLake = 0x00090672;  // Core i9-12900K
    constexpr uint32_t lakefield = 0x000806A1;
    struct Case {
        const char* what;
        uint32_t signature;
        uint32_t highestLeaf;
        uint32_t leaf1aEax;
        const char* expected;
    };
    const Case cases[] = {
        {"P-core", alderLake, 0x20, 0x40000001, "Golden Cove"},
        {"E-core", alderLake, 0x20, 0x20000001, "Gracemont"},
        {"Lakefield's small core", lakefield, 0x1B, 0x20000001, "Tremont"},
        {"Panther Lake's E-core", 0x000C06C0, 0x23, 0x20000001, "Darkmont"},
        {"Nova Lake's P-core, family 18", 0x00300F10, 0x23, 0x40000001, "Coyote Cove"},
        {"no core type", alderLake, 0x20, 0, nullptr},
        {"0x1A above the highest leaf", alderLake, 0x16, 0x40000001, nullptr},
    };
    for (const Case& c : cases) {
        auto processor = recordedAs("GenuineIntel", {{1, 0, c.signature, 0, 0, 0},
                                                   {0x1A, 0, c.leaf1aEax, 0, 0, 0}});
        processor.set(0, 0, CpuidLeaf{c.highestLeaf, 0x756E6547, 0x6C65746E, 0x49656E69});
        EXPECT_EQ(nameOf(microarchitectureOf(processor)), nameOf(c.expected)) << c.what;
    }
}

// Strix Point's leaf 0x80000026 (AMD APM vol. 3): EAX bit 30 says its cores
// differ, EBX 31-28 the type (0 performance, 1 efficiency); hwloc records
// the HX 370's 4 Zen 5 cores as type 0, its 8 Zen 5c as type 1.
TEST(Microarchitecture, StrixPointsCoreTypePicksZen5OrZen5c) {
    constexpr uint32_t strixPoint = 0x00B20F40;
    constexpr uint32_t heterogeneous = 1u << 30;
    struct Case {
        const char* what;
        uint32_t eax;
        uint32_t ebx;
        const char* expected;
    };
    const Case cases[] = {
        {"performance core", heterogeneous | 1, 0x00000002, "Zen 5"},
        {"efficiency core", heterogeneous | 1, 0x10000002, "Zen 5c"},
        {"type 2, a low-power core: not the row's", heterogeneous | 1, 0x20000002, nullptr},
        {"cores not said to differ", 1, 0x10000002, nullptr},
    };
    for (const Case& c : cases) {
        const auto processor = recordedAs("AuthenticAMD", {{1, 0, strixPoint, 0, 0, 0},
                                                         {0x80000026, 0, c.eax, c.ebx, 0x100, 0}});
        EXPECT_EQ(nameOf(microarchitectureOf(processor)), nameOf(c.expected)) << c.what;
    }
}

// The product codenames beside the cores, from Intel's table of models and
// AMD's processor programming references: one per family and model (and
// stepping where Intel tells products apart so), none where a model is
// several products.
TEST(Microarchitecture, CodenamesByVendorFamilyModelAndStepping) {
    struct Case {
        const char* vendor;
        uint32_t signature;  // leaf 1 EAX
        const char* expected;
    };
    const Case cases[] = {
        {"GenuineIntel", 0x000806F8, "Sapphire Rapids"},
        {"GenuineIntel", 0x000C06F2, "Emerald Rapids"},
        {"GenuineIntel", 0x000A06D1, "Granite Rapids"},
        {"GenuineIntel", 0x00090672, "Alder Lake-S"},
        {"GenuineIntel", 0x000B0671, "Raptor Lake-S"},
        {"GenuineIntel", 0x000A06A4, "Meteor Lake"},
        {"GenuineIntel", 0x000906E9, "Kaby Lake"},
        {"GenuineIntel", 0x000906EA, "Coffee Lake"},
        {"GenuineIntel", 0x00050654, "Skylake-SP"},
        {"GenuineIntel", 0x00050657, "Cascade Lake"},
        {"GenuineIntel", 0x0005065B, "Cooper Lake"},
        {"GenuineIntel", 0x000806EC, nullptr},  // Whiskey, Amber or Coffee Lake
        {"GenuineIntel", 0x00000F12, "Willamette"},
        {"AuthenticAMD", 0x00B40F40, "Granite Ridge"},
        {"AuthenticAMD", 0x00A20F10, "Vermeer"},
        {"AuthenticAMD", 0x00A00F11, "Milan"},
        {"AuthenticAMD", 0x00A60F12, "Raphael"},
        {"AuthenticAMD", 0x00000580, "Chomper"},
        {"AuthenticAMD", 0x0000058C, "Chomper Extended"},
        {"AuthenticAMD", 0x00020FB1, nullptr},  // family 0Fh: many products
    };
    for (const Case& c : cases) {
        const auto processor = recordedAs(c.vendor, {{1, 0, c.signature, 0, 0, 0}});
        EXPECT_EQ(nameOf(decodeCodename(vendorOf(processor), signatureOf(processor))),
                  nameOf(c.expected))
            << c.vendor << " " << std::hex << c.signature;
    }
}

}  // namespace
}  // namespace tarvix::detail
