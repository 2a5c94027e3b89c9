// The cores the microarchitecture decoder names: rows of vendor, family,
// models and steppings, each table saying where its rows come from. Data
// alone, so that the names can be listed where they are documented.
#pragma once

#include <stdint.h>

#include "leaves.h"

namespace tarvix::detail::cores {

inline constexpr uint32_t anyStepping = 0xF;

// A range of models (and steppings) of one family of one vendor. A hybrid
// row names its big core and its small core; Intel's leaf 0x1A or AMD's
// 0x80000026 tells which one the recorded logical processor is.
struct Core {
    Vendor vendor;
    int32_t family;
    uint32_t firstModel;
    uint32_t lastModel;
    const char* name;
    // The product's codename, as its vendor names the processors of these
    // models; null where the models span several or none is documented.
    const char* codename = nullptr;
    const char* smallCore = nullptr;
    uint32_t firstStepping = 0;
    uint32_t lastStepping = anyStepping;
};

inline constexpr Vendor intel = Vendor::intel;
inline constexpr Vendor amd = Vendor::amd;

// Intel: the model tables of the SDM (vol. 4, "Model-Specific Registers",
// its table of signatures by microarchitecture) and Intel's "Intel
// Architecture and Processor Identification with CPUID Model and Family
// Numbers", which also gives each model's product codename; the kernel's
// intel-family.h agrees. Kaby, Coffee, Whiskey, Amber, Comet, Cascade and
// Cooper Lake are all Skylake cores, as Intel names them; model 0x8E is
// Kaby, Amber, Whiskey and Coffee Lake by stepping, and has no one codename.
// The newest models' cores are those intel-family.h's comments name (Panther
// Lake, Bartlett Lake, Nova Lake in family 18, Diamond Rapids in family 19).
inline constexpr Core intelCores[] = {
    {intel, 5, 0x01, 0x02, "P5"},
    {intel, 5, 0x04, 0x04, "P5"},
    {intel, 5, 0x07, 0x08, "P5"},
    {intel, 6, 0x01, 0x01, "P6"},
    {intel, 6, 0x03, 0x03, "P6", "Klamath"},
    {intel, 6, 0x05, 0x05, "P6", "Deschutes"},
    {intel, 6, 0x06, 0x06, "P6", "Mendocino"},
    {intel, 6, 0x07, 0x07, "P6", "Katmai"},
    {intel, 6, 0x08, 0x08, "P6", "Coppermine"},
    {intel, 6, 0x0A, 0x0A, "P6", "Cascades"},
    {intel, 6, 0x0B, 0x0B, "P6", "Tualatin"},
    {intel, 6, 0x09, 0x09, "Pentium M", "Banias"},
    {intel, 6, 0x0D, 0x0D, "Pentium M", "Dothan"},
    {intel, 6, 0x0E, 0x0E, "Pentium M", "Yonah"},
    {intel, 6, 0x0F, 0x0F, "Core"},
    {intel, 6, 0x16, 0x16, "Core"},
    {intel, 6, 0x17, 0x17, "Penryn"},
    {intel, 6, 0x1D, 0x1D, "Penryn", "Dunnington"},
    {intel, 6, 0x1A, 0x1A, "Nehalem"},
    {intel, 6, 0x1E, 0x1F, "Nehalem"},
    {intel, 6, 0x2E, 0x2E, "Nehalem", "Nehalem-EX"},
    {intel, 6, 0x25, 0x25, "Westmere"},
    {intel, 6, 0x2C, 0x2C, "Westmere"},
    {intel, 6, 0x2F, 0x2F, "Westmere", "Westmere-EX"},
    {intel, 6, 0x2A, 0x2A, "Sandy Bridge", "Sandy Bridge"},
    {intel, 6, 0x2D, 0x2D, "Sandy Bridge", "Sandy Bridge-E"},
    {intel, 6, 0x3A, 0x3A, "Ivy Bridge", "Ivy Bridge"},
    {intel, 6, 0x3E, 0x3E, "Ivy Bridge", "Ivy Bridge-E"},
    {intel, 6, 0x3C, 0x3C, "Haswell", "Haswell"},
    {intel, 6, 0x3F, 0x3F, "Haswell", "Haswell-E"},
    {intel, 6, 0x45, 0x46, "Haswell", "Haswell"},
    {intel, 6, 0x3D, 0x3D, "Broadwell", "Broadwell"},
    {intel, 6, 0x47, 0x47, "Broadwell", "Broadwell"},
    {intel, 6, 0x4F, 0x4F, "Broadwell", "Broadwell-E"},
    {intel, 6, 0x56, 0x56, "Broadwell", "Broadwell-DE"},
    {intel, 6, 0x4E, 0x4E, "Skylake", "Skylake"},
    {intel, 6, 0x55, 0x55, "Skylake", "Skylake-SP", nullptr, 0x0, 0x4},
    {intel, 6, 0x55, 0x55, "Skylake", "Cascade Lake", nullptr, 0x5, 0x7},
    {intel, 6, 0x55, 0x55, "Skylake", "Cooper Lake", nullptr, 0xA, 0xB},
    {intel, 6, 0x5E, 0x5E, "Skylake", "Skylake"},
    {intel, 6, 0x8E, 0x8E, "Skylake"},
    {intel, 6, 0x9E, 0x9E, "Skylake", "Kaby Lake", nullptr, 0x9, 0x9},
    {intel, 6, 0x9E, 0x9E, "Skylake", "Coffee Lake", nullptr, 0xA, 0xD},
    {intel, 6, 0x9E, 0x9E, "Skylake"},
    {intel, 6, 0xA5, 0xA6, "Skylake", "Comet Lake"},
    {intel, 6, 0x66, 0x66, "Cannon Lake", "Cannon Lake"},
    {intel, 6, 0x6A, 0x6A, "Sunny Cove", "Ice Lake-SP"},
    {intel, 6, 0x6C, 0x6C, "Sunny Cove", "Ice Lake-D"},
    {intel, 6, 0x7D, 0x7E, "Sunny Cove", "Ice Lake"},
    {intel, 6, 0x9D, 0x9D, "Sunny Cove"},
    {intel, 6, 0x8C, 0x8D, "Willow Cove", "Tiger Lake"},
    {intel, 6, 0xA7, 0xA7, "Cypress Cove", "Rocket Lake"},
    {intel, 6, 0x8F, 0x8F, "Golden Cove", "Sapphire Rapids"},
    {intel, 6, 0xCF, 0xCF, "Raptor Cove", "Emerald Rapids"},
    {intel, 6, 0xAD, 0xAD, "Redwood Cove", "Granite Rapids"},
    {intel, 6, 0xAE, 0xAE, "Redwood Cove", "Granite Rapids-D"},
    {intel, 6, 0xD7, 0xD7, "Raptor Cove", "Bartlett Lake"},
    {intel, 19, 0x01, 0x01, "Panther Cove", "Diamond Rapids"},
    {intel, 6, 0x8A, 0x8A, "Sunny Cove", "Lakefield", "Tremont"},
    {intel, 6, 0x97, 0x97, "Golden Cove", "Alder Lake-S", "Gracemont"},
    {intel, 6, 0x9A, 0x9A, "Golden Cove", "Alder Lake-P", "Gracemont"},
    {intel, 6, 0xB7, 0xB7, "Raptor Cove", "Raptor Lake-S", "Gracemont"},
    {intel, 6, 0xBA, 0xBA, "Raptor Cove", "Raptor Lake-P", "Gracemont"},
    {intel, 6, 0xBF, 0xBF, "Raptor Cove", "Raptor Lake-S", "Gracemont"},
    {intel, 6, 0xAA, 0xAA, "Redwood Cove", "Meteor Lake", "Crestmont"},
    {intel, 6, 0xAC, 0xAC, "Redwood Cove", "Meteor Lake-S", "Crestmont"},
    {intel, 6, 0xB5, 0xB5, "Redwood Cove", "Arrow Lake-U", "Crestmont"},
    {intel, 6, 0xBD, 0xBD, "Lion Cove", "Lunar Lake", "Skymont"},
    {intel, 6, 0xC5, 0xC5, "Lion Cove", "Arrow Lake-H", "Skymont"},
    {intel, 6, 0xC6, 0xC6, "Lion Cove", "Arrow Lake-S", "Skymont"},
    {intel, 6, 0xCC, 0xCC, "Cougar Cove", "Panther Lake", "Darkmont"},
    {intel, 6, 0xE5, 0xE5, "Cougar Cove", "Panther Lake-R", "Darkmont"},
    {intel, 18, 0x01, 0x01, "Coyote Cove", "Nova Lake", "Arctic Wolf"},
    {intel, 18, 0x03, 0x03, "Coyote Cove", "Nova Lake-L", "Arctic Wolf"},
    {intel, 6, 0x1C, 0x1C, "Bonnell"},
    {intel, 6, 0x26, 0x26, "Bonnell"},
    {intel, 6, 0x27, 0x27, "Saltwell"},
    {intel, 6, 0x35, 0x36, "Saltwell"},
    {intel, 6, 0x37, 0x37, "Silvermont", "Bay Trail"},
    {intel, 6, 0x4A, 0x4A, "Silvermont"},
    {intel, 6, 0x4D, 0x4D, "Silvermont", "Avoton"},
    {intel, 6, 0x5A, 0x5A, "Silvermont"},
    {intel, 6, 0x4C, 0x4C, "Airmont", "Cherry Trail"},
    {intel, 6, 0x75, 0x75, "Airmont"},
    {intel, 6, 0x5C, 0x5C, "Goldmont", "Apollo Lake"},
    {intel, 6, 0x5F, 0x5F, "Goldmont", "Denverton"},
    {intel, 6, 0x7A, 0x7A, "Goldmont Plus", "Gemini Lake"},
    {intel, 6, 0x86, 0x86, "Tremont", "Snow Ridge"},
    {intel, 6, 0x96, 0x96, "Tremont", "Elkhart Lake"},
    {intel, 6, 0x9C, 0x9C, "Tremont", "Jasper Lake"},
    {intel, 6, 0xBE, 0xBE, "Gracemont", "Alder Lake-N"},
    {intel, 6, 0xAF, 0xAF, "Crestmont", "Sierra Forest"},
    {intel, 6, 0xB6, 0xB6, "Crestmont", "Grand Ridge"},
    {intel, 6, 0xDD, 0xDD, "Darkmont", "Clearwater Forest"},
    {intel, 15, 0x00, 0x01, "NetBurst", "Willamette"},
    {intel, 15, 0x02, 0x02, "NetBurst", "Northwood"},
    {intel, 15, 0x03, 0x04, "NetBurst", "Prescott"},
    {intel, 15, 0x06, 0x06, "NetBurst", "Cedar Mill"},
};

// AMD: its revision guides and BIOS and kernel developer's guides, one per
// family (K5 and K6 data sheets for family 5); the kernel's amd.c splits
// families 17h to 1Ah into Zen generations the same way (bsp_init_amd, Zen 6
// included). Family 15h's
// models: 00h-0Fh Bulldozer (Zambezi 01h) and Piledriver (Vishera 02h),
// 10h-1Fh Piledriver, 30h-3Fh Steamroller, 60h-7Fh Excavator. Hygon's
// family 18h is its Dhyana (Hygon's own guides). The codenames are those of
// the same guides and of AMD's processor programming references, which name
// one product per family and model. The dense cores, as AMD's product pages
// name them: family 19h model A0h is Bergamo and Siena (EPYC 97x4 and 8004,
// an EPYC 9754's /proc/cpuinfo says family 25 model 160), all Zen 4c; Turin
// Dense all Zen 5c; Strix Point's efficiency cores (0x80000026 core type 1)
// are its Zen 5c, as AMD's engineer says in hwloc's pull request 587 (the
// native model ID does not tell them apart). Phoenix 2 (model 78h) has Zen
// 4c cores its leaves do not name (its dumps show no core type): Zen 4.
inline constexpr Core amdCores[] = {
    {amd, 5, 0x00, 0x03, "K5"},
    {amd, 5, 0x06, 0x06, "K6"},
    {amd, 5, 0x07, 0x07, "K6", "Little Foot"},
    {amd, 5, 0x08, 0x08, "K6", "Chomper", nullptr, 0x0, 0x7},
    {amd, 5, 0x08, 0x08, "K6", "Chomper Extended", nullptr, 0x8, 0xF},
    {amd, 5, 0x09, 0x09, "K6", "Sharptooth"},
    {amd, 5, 0x0D, 0x0D, "K6"},
    {amd, 6, 0x01, 0x01, "K7", "Argon"},
    {amd, 6, 0x02, 0x02, "K7", "Pluto"},
    {amd, 6, 0x03, 0x03, "K7", "Spitfire"},
    {amd, 6, 0x04, 0x04, "K7", "Thunderbird"},
    {amd, 6, 0x06, 0x06, "K7", "Palomino"},
    {amd, 6, 0x07, 0x07, "K7", "Morgan"},
    {amd, 6, 0x08, 0x08, "K7", "Thoroughbred"},
    {amd, 6, 0x0A, 0x0A, "K7", "Barton"},
    {amd, 0x0F, 0x00, 0xFF, "K8"},
    {amd, 0x10, 0x00, 0xFF, "K10"},
    {amd, 0x12, 0x00, 0xFF, "K10"},
    {amd, 0x14, 0x00, 0xFF, "Bobcat"},
    {amd, 0x15, 0x01, 0x01, "Bulldozer"},
    {amd, 0x15, 0x02, 0x02, "Piledriver"},
    {amd, 0x15, 0x10, 0x1F, "Piledriver"},
    {amd, 0x15, 0x30, 0x3F, "Steamroller"},
    {amd, 0x15, 0x60, 0x7F, "Excavator"},
    {amd, 0x16, 0x00, 0x2F, "Jaguar"},
    {amd, 0x16, 0x30, 0x3F, "Puma"},
    {amd, 0x17, 0x08, 0x08, "Zen+"},
    {amd, 0x17, 0x18, 0x18, "Zen+", "Picasso"},
    {amd, 0x17, 0x11, 0x11, "Zen", "Raven Ridge"},
    {amd, 0x17, 0x00, 0x2F, "Zen"},
    {amd, 0x17, 0x50, 0x5F, "Zen"},
    {amd, 0x17, 0x30, 0x4F, "Zen 2"},
    {amd, 0x17, 0x60, 0x60, "Zen 2", "Renoir"},
    {amd, 0x17, 0x68, 0x68, "Zen 2", "Lucienne"},
    {amd, 0x17, 0x71, 0x71, "Zen 2", "Matisse"},
    {amd, 0x17, 0x60, 0x7F, "Zen 2"},
    {amd, 0x17, 0x90, 0x91, "Zen 2", "Van Gogh"},
    {amd, 0x17, 0xA0, 0xAF, "Zen 2", "Mendocino"},
    {amd, 0x19, 0x01, 0x01, "Zen 3", "Milan"},
    {amd, 0x19, 0x00, 0x0F, "Zen 3"},
    {amd, 0x19, 0x21, 0x21, "Zen 3", "Vermeer"},
    {amd, 0x19, 0x20, 0x3F, "Zen 3"},
    {amd, 0x19, 0x40, 0x4F, "Zen 3+", "Rembrandt"},
    {amd, 0x19, 0x50, 0x5F, "Zen 3", "Cezanne"},
    {amd, 0x19, 0x11, 0x11, "Zen 4", "Genoa"},
    {amd, 0x19, 0x10, 0x1F, "Zen 4"},
    {amd, 0x19, 0x61, 0x61, "Zen 4", "Raphael"},
    {amd, 0x19, 0x74, 0x74, "Zen 4", "Phoenix"},
    {amd, 0x19, 0xA0, 0xA0, "Zen 4c"},
    {amd, 0x19, 0x60, 0xAF, "Zen 4"},
    {amd, 0x1A, 0x02, 0x02, "Zen 5", "Turin"},
    {amd, 0x1A, 0x11, 0x11, "Zen 5c", "Turin Dense"},
    {amd, 0x1A, 0x24, 0x24, "Zen 5", "Strix Point", "Zen 5c"},
    {amd, 0x1A, 0x00, 0x2F, "Zen 5"},
    {amd, 0x1A, 0x40, 0x4F, "Zen 5", "Granite Ridge"},
    {amd, 0x1A, 0x60, 0x60, "Zen 5", "Krackan Point"},
    {amd, 0x1A, 0x70, 0x70, "Zen 5", "Strix Halo"},
    {amd, 0x1A, 0x60, 0x7F, "Zen 5"},
    {amd, 0x1A, 0xD0, 0xD7, "Zen 5"},
    {amd, 0x1A, 0x50, 0x5F, "Zen 6"},
    {amd, 0x1A, 0x80, 0xAF, "Zen 6"},
    {amd, 0x1A, 0xC0, 0xCF, "Zen 6"},
    {amd, 0x1A, 0xD8, 0xEF, "Zen 6"},
    {Vendor::hygon, 0x18, 0x00, 0x02, "Dhyana"},
};

// The other vendors, from their own data sheets: IDT/Centaur's WinChips and
// VIA's C3, C7 and Nano (VIA tells the C3's model 7 apart by stepping),
// Cyrix's 6x86, 6x86MX and MediaGX (Cyrix's CPUID application note),
// Transmeta's Crusoe and Efficeon, NexGen's Nx586, Rise's mP6.
inline constexpr Core otherCores[] = {
    {Vendor::centaur, 5, 0x04, 0x04, "WinChip C6"},
    {Vendor::centaur, 5, 0x08, 0x08, "WinChip 2"},
    {Vendor::centaur, 5, 0x09, 0x09, "WinChip 3"},
    {Vendor::centaur, 6, 0x06, 0x06, "Samuel"},
    {Vendor::centaur, 6, 0x07, 0x07, "Samuel 2", nullptr, nullptr, 0x0, 0x7},
    {Vendor::centaur, 6, 0x07, 0x07, "Ezra", nullptr, nullptr, 0x8, 0xF},
    {Vendor::centaur, 6, 0x08, 0x08, "Ezra-T"},
    {Vendor::centaur, 6, 0x09, 0x09, "Nehemiah"},
    {Vendor::centaur, 6, 0x0A, 0x0A, "Esther"},
    {Vendor::centaur, 6, 0x0D, 0x0D, "Esther"},
    {Vendor::centaur, 6, 0x0F, 0x0F, "Isaiah"},
    {Vendor::cyrix, 4, 0x04, 0x04, "MediaGX"},
    {Vendor::cyrix, 5, 0x02, 0x02, "6x86", "M1"},
    {Vendor::cyrix, 5, 0x04, 0x04, "MediaGX"},
    {Vendor::cyrix, 6, 0x00, 0x00, "6x86MX", "M2"},
    {Vendor::transmeta, 5, 0x04, 0x04, "Crusoe"},
    {Vendor::transmeta, 15, 0x02, 0x02, "Efficeon"},
    {Vendor::nexgen, 5, 0x00, 0x00, "Nx586"},
    {Vendor::rise, 5, 0x00, 0x00, "mP6"},
};

}  // namespace tarvix::detail::cores
