// The processor features that instructions need, by the names the Linux
// kernel shows in /proc/cpuinfo (arch/x86/include/asm/cpufeatures.h) and in
// the order of its feature words; with the register states that the
// operating system must enable in XCR0 for them (Intel SDM vol. 1, 13.1).
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

namespace tarvix::needs {

using FeatureId = uint8_t;

constexpr uint64_t avxStates = (1u << 1) | (1u << 2);                           // SSE, AVX
constexpr uint64_t avx512States = avxStates | (1u << 5) | (1u << 6) | (1u << 7);  // + opmask, ZMM
constexpr uint64_t amxStates = (1u << 17) | (1u << 18);                         // TILECFG, TILEDATA

struct NeededFeature {
    const char* name;
    uint64_t states;  // 0: none beyond what every x86 operating system enables
};

// Names the kernel does not define come from the vendor's manual, lower case
// with underscores; they and the words' order are noted where they stand.
constexpr NeededFeature neededFeatures[] = {
    // Word 0: leaf 1 EDX.
    {"fpu", 0}, {"tsc", 0}, {"msr", 0}, {"cx8", 0}, {"sep", 0}, {"cmov", 0}, {"clflush", 0},
    {"mmx", 0}, {"fxsr", 0}, {"sse", 0}, {"sse2", 0},
    // Word 1: leaf 0x80000001 EDX.
    {"syscall", 0}, {"rdtscp", 0}, {"lm", 0}, {"3dnow", 0},
    // Word 4: leaf 1 ECX.
    {"pni", 0}, {"pclmulqdq", 0}, {"monitor", 0}, {"vmx", 0}, {"smx", 0}, {"ssse3", 0},
    {"fma", avxStates}, {"cx16", 0}, {"sse4_1", 0}, {"sse4_2", 0}, {"movbe", 0}, {"popcnt", 0},
    {"aes", 0}, {"xsave", 0}, {"avx", avxStates}, {"f16c", avxStates}, {"rdrand", 0},
    // Word 5: Centaur's leaf 0xC0000001 EDX.
    {"rng", 0}, {"ace", 0}, {"phe", 0}, {"pmm", 0},
    // Word 6: leaf 0x80000001 ECX.
    {"lahf_lm", 0}, {"svm", 0}, {"abm", 0}, {"sse4a", 0}, {"3dnowprefetch", 0},
    {"xop", avxStates}, {"lwp", 0}, {"fma4", avxStates}, {"tbm", 0}, {"mwaitx", 0},
    // Word 8: the kernel's own flag for a TDX guest.
    {"tdx_guest", 0},
    // Word 9: leaf 7.0 EBX.
    {"fsgsbase", 0}, {"sgx", 0}, {"bmi1", 0}, {"avx2", avxStates}, {"bmi2", 0}, {"invpcid", 0},
    {"rtm", 0}, {"avx512f", avx512States}, {"avx512dq", avx512States}, {"rdseed", 0},
    {"adx", 0}, {"smap", 0}, {"avx512ifma", avx512States}, {"clflushopt", 0}, {"clwb", 0},
    {"avx512pf", avx512States}, {"avx512er", avx512States}, {"avx512cd", avx512States},
    {"sha_ni", 0}, {"avx512bw", avx512States}, {"avx512vl", avx512States},
    // Word 10: leaf 0xD.1 EAX.
    {"xsaveopt", 0}, {"xsavec", 0}, {"xsaves", 0},
    // Word 12: leaf 7.1 EAX.
    {"avx_vnni", avxStates}, {"avx512_bf16", avx512States}, {"hreset", 0},
    // Word 13: leaf 0x80000008 EBX; MCOMMIT (bit 8) by AMD's name.
    {"clzero", 0}, {"invlpgb", 0}, {"rdpru", 0}, {"mcommit", 0},
    // Word 16: leaf 7.0 ECX; PREFETCHWT1 (bit 0) and Key Locker (bit 23) by
    // Intel's names; the kernel hides shstk (bit 7) under its X86_FEATURE_ name.
    {"prefetchwt1", 0}, {"avx512vbmi", avx512States}, {"pku", 0}, {"waitpkg", 0},
    {"avx512_vbmi2", avx512States}, {"shstk", 0}, {"gfni", 0}, {"vaes", avxStates},
    {"vpclmulqdq", avxStates}, {"avx512_vnni", avx512States}, {"avx512_bitalg", avx512States},
    {"avx512_vpopcntdq", avx512States}, {"rdpid", 0}, {"kl", 0}, {"cldemote", 0},
    {"movdiri", 0}, {"movdir64b", 0}, {"enqcmd", 0},
    // Word 18: leaf 7.0 EDX; UINTR (bit 5) by Intel's name.
    {"avx512_4vnniw", avx512States}, {"avx512_4fmaps", avx512States}, {"uintr", 0},
    {"avx512_vp2intersect", avx512States}, {"serialize", 0}, {"tsxldtrk", 0}, {"pconfig", 0},
    {"amx_bf16", amxStates}, {"avx512_fp16", avx512States}, {"amx_tile", amxStates},
    {"amx_int8", amxStates},
    // Word 19: leaf 0x8000001F EAX.
    {"sev_snp", 0},
    // In no kernel word, by Intel's names: leaf 0x14.0 EBX bit 4, leaf 0x19
    // EBX bit 2.
    {"ptwrite", 0}, {"wide_kl", 0},
};

constexpr size_t featureCount = sizeof neededFeatures / sizeof neededFeatures[0];
static_assert(featureCount < 256, "a FeatureId is one byte");

constexpr bool sameName(const char* a, const char* b) {
    while (*a != '\0' && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

// A feature by name; a name the table lacks does not compile where the
// answer is a constant.
constexpr FeatureId featureId(const char* name) {
    for (size_t i = 0; i < featureCount; ++i) {
        if (sameName(neededFeatures[i].name, name)) {
            return static_cast<FeatureId>(i);
        }
    }
    throw "not a feature of the table";
}

}  // namespace tarvix::needs
