// The display names of Intel processors that have no brand string: by the
// brand index of leaf 1 (EBX bits 0-3), and one signature's own. Static
// text, which a host may keep past the library's release.
#pragma once

namespace tarvix {

// Indexes 8-15 have no name.
inline constexpr const char* intelBrandNames[8] = {
    nullptr,
    "Intel(R) Celeron(R) processor",
    "Intel(R) Pentium(R) III processor",
    "Intel(R) Pentium(R) III Xeon(tm) processor",
    "Intel(R) Pentium(R) III processor",
    nullptr,
    "Mobile Intel(R) Pentium(R) III processor-M",
    "Mobile Intel(R) Celeron(R) processor",
};

// The name of signature 0x6B1 (family 6 model 11 stepping 1), whatever its
// brand index says: the Celeron name with a space before each "(R)".
inline constexpr const char* spacedCeleronName = "Intel (R) Celeron (R) processor";

}  // namespace tarvix
