// Where a PE image's code starts, beside its entry point, as Microsoft's PE
// format documentation lays the directories out: the x64 exception table's
// functions (.pdata's RUNTIME_FUNCTION ranges, as an ELF file's FDEs), the
// functions it exports, and its TLS callbacks.
#pragma once

#include <stdint.h>

#include <vector>

#include "binary.h"

namespace tarvix::needs {

struct PeCodeStarts {
    std::vector<AddressRange> functions;  // x86-64 images only
    std::vector<uint64_t> exports;        // forwarders left out
    std::vector<uint64_t> tlsCallbacks;
};

// As addresses. What does not lie within the file is left unread.
PeCodeStarts readPeCodeStarts(const Bytes& bytes, const PeImage& image, Machine machine);

}  // namespace tarvix::needs
