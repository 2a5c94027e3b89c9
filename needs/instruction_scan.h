// The features a file's code needs, instruction by instruction, over the
// code that the code map finds; each count split by whether the code is
// required or only reached through resolvers.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "binary.h"
#include "needed_features.h"

namespace tarvix::needs {

struct FeatureUse {
    FeatureId feature{};
    uint64_t instructions = 0;  // required + dispatched: those the program can reach
    uint64_t required = 0;    // in code that some path reaches other than resolvers
    uint64_t dispatched = 0;  // in code only resolvers and selectors choose
    uint64_t unreached = 0;   // in code the program cannot reach (bound exports given)
    uint64_t guessed = 0;     // of instructions, in code found only because it holds together
    // The first required instruction that needs it, else the first
    // dispatched, else the first; in Intel syntax.
    Location first;
    std::string text;
};

// An instruction that never makes a processor without its feature fault:
// one that runs as another instruction there, or that software runs only
// after checking for it.
struct OlderEncodingUse {
    const char* instruction = "";
    const char* feature = "";
    const char* because = "";  // "runs as bsf without it", ...
    uint64_t instructions = 0;
    Location first;
    std::string text;
};

struct CodeScan {
    std::vector<FeatureUse> uses;  // in the feature table's order
    std::vector<OlderEncodingUse> olderEncodings;
    uint64_t codeBytes = 0;
    uint64_t dataBytes = 0;
    bool resolvers = false;
};

// False, with the reason, when the code cannot be read. boundExports as
// for mapCode.
bool scanCode(const Bytes& bytes, const Binary& binary, const std::vector<uint64_t>* boundExports,
              unsigned threads, CodeScan& scan, std::string& problem);

}  // namespace tarvix::needs
