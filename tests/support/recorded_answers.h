// Every answer of a recorded processor as text, a line per (leaf, sub-leaf),
// so that two processors compare whole and a difference shows where.
#pragma once

#include <stdio.h>

#include <string>

#include "recorded_processor.h"

namespace tarvix::testing {

inline std::string answersOf(const replay::RecordedProcessor& processor) {
    std::string text;
    for (size_t at = 0; at < processor.size(); ++at) {
        const replay::RecordedLeaf& entry = processor[at];
        char line[80];
        snprintf(line, sizeof line, "%08X %08X: %08X %08X %08X %08X\n", entry.leaf, entry.subLeaf,
                 entry.answer.eax, entry.answer.ebx, entry.answer.ecx, entry.answer.edx);
        text += line;
    }
    return text;
}

}  // namespace tarvix::testing
