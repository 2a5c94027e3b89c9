// A bit field of a register word, as the vendors' tables give them: the
// lowest bit and the width.
#pragma once

#include <stdint.h>

namespace tarvix {

constexpr uint32_t fieldOf(uint32_t word, unsigned lowBit, unsigned width) {
    return width >= 32 ? word >> lowBit : (word >> lowBit) & ((1u << width) - 1u);
}

}  // namespace tarvix
