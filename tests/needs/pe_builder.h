// Small PE images built in memory: one code section and, when named, one
// export at a given offset into it.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace tarvix::needs::testing {

struct PeShape {
    bool plus = true;  // PE32+ (x86-64) or PE32 (i386)
    uint16_t machine = 0x8664;
    uint64_t imageBase = 0x140000000;
    std::vector<uint8_t> code;
    std::string exportName;  // none when empty
    uint32_t exportOffset = 0;
};

// The code section lies at RVA 0x1000, its raw data at file offset 0x200.
constexpr uint32_t peCodeRva = 0x1000;
constexpr uint32_t peCodeOffset = 0x200;

std::vector<uint8_t> buildPe(const PeShape& shape);

}  // namespace tarvix::needs::testing
