#include "support/dump_writers.h"

#include <stdio.h>

#include "support/processor_expectations.h"

namespace tarvix::testing {

std::string rawCpuidDump(const replay::RecordedProcessor& processor) {
    std::string dump = "CPU 0:\n";
    char line[128];
    for (const auto& [leaf, answer] : leavesOf(processor)) {
        for (const unsigned subLeaf : {0u, 1u}) {
            const unsigned noise = subLeaf * 0x11111111u;
            snprintf(line, sizeof line,
                     "   0x%08x 0x%02x: eax=0x%08x ebx=0x%08x ecx=0x%08x edx=0x%08x\n", leaf,
                     subLeaf, answer.eax ^ noise, answer.ebx ^ noise, answer.ecx ^ noise,
                     answer.edx ^ noise);
            dump += line;
        }
    }
    return dump + "CPU 1:\n   0x00000000 0x00: eax=0x00000001 ebx=0x00000000 ecx=0x00000000 "
                  "edx=0x00000000\n";
}

std::string libcpuidDump(const replay::RecordedProcessor& processor) {
    std::string dump = "version=0.6.2\n\n_________________ Logical CPU #0 _________________\n";
    char line[128];
    for (const auto& [leaf, answer] : leavesOf(processor)) {
        const bool extended = leaf >= 0x80000000u;
        snprintf(line, sizeof line, "%s_cpuid[%u]=%08x %08x %08x %08x\n",
                 extended ? "ext" : "basic", extended ? leaf - 0x80000000u : leaf, answer.eax,
                 answer.ebx, answer.ecx, answer.edx);
        dump += line;
    }
    dump += "intel_fn4[0]=00000000 00000000 00000000 00000000\n";
    return dump + "\n_________________ Logical CPU #1 _________________\n"
                  "basic_cpuid[0]=00000001 00000000 00000000 00000000\n";
}

std::string x86infoDump(const replay::RecordedProcessor& processor) {
    std::string dump = "x86info v1.31pre\nFound 2 identical CPUs\n";
    char line[256];
    for (const auto& [leaf, answer] : leavesOf(processor)) {
        snprintf(line, sizeof line,
                 "eax in: 0x%08x, eax = %08x ebx = %08x ecx = %08x edx = %08x\n"
                 "eax in: 0x%08x, ecx in: 0x00000001, eax = 00000000 ebx = 00000000 ecx = "
                 "00000000 edx = 00000000\n",
                 leaf, answer.eax, answer.ebx, answer.ecx, answer.edx, leaf);
        dump += line;
    }
    return dump;
}

std::string sdeDump(const replay::RecordedProcessor& processor) {
    std::string dump = "# Leaf    Subleaf     EAX      EBX      ECX      EDX\n";
    char line[256];
    for (const auto& [leaf, answer] : leavesOf(processor)) {
        snprintf(line, sizeof line,
                 "%08X ******** => %08X %08X %08X %08X # leaf %X\n"
                 "%08X 00000001 => 00000000 00000000 00000000 00000000\n",
                 leaf, answer.eax, answer.ebx, answer.ecx, answer.edx, leaf, leaf);
        dump += line;
    }
    return dump;
}

}  // namespace tarvix::testing
