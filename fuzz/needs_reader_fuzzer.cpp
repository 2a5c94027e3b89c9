// The ELF and PE readers on arbitrary bytes: they never crash and never read
// outside the input; a file they accept has code ranges within it, and
// naming symbols at those ranges stays within it too.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "binary.h"

namespace {

[[noreturn]] void fail(const char* what) {
    fprintf(stderr, "needs reader: %s\n", what);
    abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tarvix::needs;
    const MemoryBytes bytes(data, size);
    Binary binary;
    std::string problem;
    if (!readBinary(bytes, binary, problem)) {
        if (problem.empty()) {
            fail("refused without a reason");
        }
        return 0;
    }
    std::vector<Location> locations;
    for (const CodeRange& range : binary.code) {
        if (!bytes.holds(range.offset, range.size)) {
            fail("a code range outside the input");
        }
        locations.push_back({range.address, range.section});
        locations.push_back({range.address + range.size / 2, range.section});
    }
    if (symbolsAt(bytes, binary, locations).size() != locations.size()) {
        fail("not one name per location");
    }
    return 0;
}
