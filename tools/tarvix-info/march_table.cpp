#include "march_table.h"

#include <string>

namespace tarvix::info {

namespace {


constexpr VersionRange between(int firstMajor, int firstMinor, int lastMajor, int lastMinor) {
    return {{firstMajor, firstMinor}, {lastMajor, lastMinor}};
}

// A definition: another -march's features (of the same version) and more.
struct MarchRow {
    const char* name;
    const char* base;  // null: x86-64 alone
    VersionRange versions;
    std::vector<const char*> adds;
};

// GCC's PTA_* lists (gcc/config/i386/i386.h, each release's branch), by
// the kernel's names: PTA_SSE3 is "pni", PTA_LZCNT and PTA_ABM "abm",
// PTA_PRFCHW "3dnowprefetch", PTA_SAHF (every -march but x86-64's)
// "lahf_lm", PTA_KL and PTA_WIDEKL "kl" and "wide_kl". Checked against
// `gcc -march=X -Q --help=target` of Debian's gcc-11 (11.3) and gcc-12 (12.2).
const std::vector<MarchRow>& gccRows() {
    static const std::vector<MarchRow> rows = {
        {"nehalem", nullptr, always,
         {"pni", "ssse3", "cx16", "lahf_lm", "sse4_1", "sse4_2", "popcnt"}},
        {"westmere", "nehalem", always, {"pclmulqdq"}},
        {"sandybridge", "westmere", always, {"avx", "xsave", "xsaveopt"}},
        {"ivybridge", "sandybridge", always, {"fsgsbase", "rdrand", "f16c"}},
        {"haswell", "ivybridge", always, {"avx2", "bmi1", "bmi2", "abm", "fma", "movbe", "hle"}},
        {"broadwell", "haswell", always, {"adx", "rdseed", "3dnowprefetch"}},
        {"skylake", "broadwell", always, {"aes", "clflushopt", "xsavec", "xsaves", "sgx"}},
        {"skylake-avx512", "skylake", always,
         {"avx512f", "avx512cd", "avx512vl", "avx512bw", "avx512dq", "pku", "clwb"}},
        {"cascadelake", "skylake-avx512", always, {"avx512_vnni"}},
        {"cooperlake", "cascadelake", always, {"avx512_bf16"}},
        {"cannonlake", "skylake", always,
         {"avx512f", "avx512cd", "avx512vl", "avx512bw", "avx512dq", "pku", "avx512vbmi",
          "avx512ifma", "sha_ni"}},
        {"icelake-client", "cannonlake", always,
         {"avx512_vnni", "gfni", "vaes", "avx512_vbmi2", "vpclmulqdq", "avx512_bitalg", "rdpid",
          "avx512_vpopcntdq"}},
        {"icelake-server", "icelake-client", always, {"pconfig", "wbnoinvd", "clwb"}},
        {"tigerlake", "icelake-client", always,
         {"movdiri", "movdir64b", "clwb", "avx512_vp2intersect", "kl", "wide_kl"}},
        // GCC 11.1 to 11.3 and 12.1 to 12.2 turn on AVX512-VP2INTERSECT,
        // which no Sapphire Rapids has; GCC 11.4, 12.3 and 13 drop it
        // (commit d644dfe36d97, "Remove AVX512_VP2INTERSECT from
        // PTA_SAPPHIRERAPIDS"). AVX512-FP16 came with GCC 12.
        {"sapphirerapids", "icelake-server", between(11, 0, 11, 3),
         {"movdiri", "movdir64b", "enqcmd", "cldemote", "ptwrite", "waitpkg", "serialize",
          "tsxldtrk", "amx_tile", "amx_int8", "amx_bf16", "uintr", "avx_vnni", "avx512_bf16",
          "avx512_vp2intersect"}},
        {"sapphirerapids", "icelake-server", between(11, 4, 11, 9999),
         {"movdiri", "movdir64b", "enqcmd", "cldemote", "ptwrite", "waitpkg", "serialize",
          "tsxldtrk", "amx_tile", "amx_int8", "amx_bf16", "uintr", "avx_vnni", "avx512_bf16"}},
        {"sapphirerapids", "icelake-server", between(12, 0, 12, 2),
         {"movdiri", "movdir64b", "enqcmd", "cldemote", "ptwrite", "waitpkg", "serialize",
          "tsxldtrk", "amx_tile", "amx_int8", "amx_bf16", "uintr", "avx_vnni", "avx512_fp16",
          "avx512_bf16", "avx512_vp2intersect"}},
        {"sapphirerapids", "icelake-server", since(12, 3),
         {"movdiri", "movdir64b", "enqcmd", "cldemote", "ptwrite", "waitpkg", "serialize",
          "tsxldtrk", "amx_tile", "amx_int8", "amx_bf16", "uintr", "avx_vnni", "avx512_fp16",
          "avx512_bf16"}},
        {"graniterapids", "sapphirerapids", since(13), {"amx_fp16", "prefetchi"}},
        {"silvermont", "westmere", always, {"movbe", "rdrand", "3dnowprefetch"}},
        {"goldmont", "silvermont", always,
         {"aes", "sha_ni", "xsave", "rdseed", "xsavec", "xsaves", "clflushopt", "xsaveopt",
          "fsgsbase"}},
        {"goldmont-plus", "goldmont", always, {"rdpid", "sgx", "ptwrite"}},
        {"tremont", "goldmont-plus", always,
         {"clwb", "gfni", "movdiri", "movdir64b", "cldemote", "waitpkg"}},
        // As gcc-11 (11.3) and gcc-12 (12.2) define it; GCC 11.1 and 11.2
        // built it on Skylake, and GCC 13 changed it again.
        {"alderlake", "tremont", between(11, 3, 12, 9999),
         {"adx", "avx", "avx2", "bmi1", "bmi2", "f16c", "fma", "abm", "pconfig", "pku", "vaes",
          "vpclmulqdq", "serialize", "hreset", "kl", "wide_kl", "avx_vnni"}},
        {"znver1", nullptr, always,
         {"pni", "sse4a", "cx16", "lahf_lm", "abm", "ssse3", "sse4_1", "sse4_2", "aes",
          "pclmulqdq", "avx", "avx2", "bmi1", "bmi2", "f16c", "fma", "3dnowprefetch", "xsave",
          "xsaveopt", "fsgsbase", "rdrand", "movbe", "mwaitx", "adx", "rdseed", "clzero",
          "clflushopt", "xsavec", "xsaves", "sha_ni", "popcnt"}},
        {"znver2", "znver1", always, {"clwb", "rdpid", "wbnoinvd"}},
        {"znver3", "znver2", always, {"vaes", "vpclmulqdq", "pku"}},
        // Zen 4 came with GCC 12.3 and 13.1, Zen 5 with GCC 14.2.
        {"znver4", "znver3", since(12, 3),
         {"avx512f", "avx512dq", "avx512ifma", "avx512cd", "avx512bw", "avx512vl", "avx512_bf16",
          "avx512vbmi", "avx512_vbmi2", "gfni", "avx512_vnni", "avx512_bitalg",
          "avx512_vpopcntdq"}},
        {"znver5", "znver4", since(14, 2),
         {"avx_vnni", "movdiri", "movdir64b", "avx512_vp2intersect", "prefetchi"}},
    };
    return rows;
}

// LLVM's FeaturesX lists (llvm/lib/TargetParser/X86TargetParser.cpp, each
// release's branch), by the kernel's names, with the features each implies
// in X86.td written out (AVX-VNNI turns on AVX2, WIDEKL turns on KL).
// Checked against the macros `clang -march=X -dM -E` predefines under
// Debian's clang-13, clang-14, clang-15, clang-16 and clang-19.
const std::vector<MarchRow>& clangRows() {
    static const std::vector<MarchRow> rows = {
        {"nehalem", nullptr, always,
         {"pni", "ssse3", "cx16", "lahf_lm", "sse4_1", "sse4_2", "popcnt"}},
        {"westmere", "nehalem", always, {"pclmulqdq"}},
        {"sandybridge", "westmere", always, {"avx", "xsave", "xsaveopt"}},
        {"ivybridge", "sandybridge", always, {"f16c", "fsgsbase", "rdrand"}},
        {"haswell", "ivybridge", always,
         {"avx2", "bmi1", "bmi2", "fma", "invpcid", "abm", "movbe"}},
        {"broadwell", "haswell", always, {"adx", "3dnowprefetch", "rdseed"}},
        {"skylake", "broadwell", always, {"aes", "clflushopt", "xsavec", "xsaves", "sgx"}},
        // Clang's Skylake server lacks the client's SGX.
        {"skylake-avx512", "broadwell", always,
         {"aes", "clflushopt", "xsavec", "xsaves", "avx512f", "avx512cd", "avx512dq",
          "avx512bw", "avx512vl", "clwb", "pku"}},
        {"cascadelake", "skylake-avx512", always, {"avx512_vnni"}},
        {"cooperlake", "cascadelake", always, {"avx512_bf16"}},
        {"cannonlake", "skylake", always,
         {"avx512f", "avx512cd", "avx512dq", "avx512bw", "avx512vl", "avx512ifma", "avx512vbmi",
          "pku", "sha_ni"}},
        {"icelake-client", "cannonlake", always,
         {"avx512_bitalg", "avx512_vbmi2", "avx512_vnni", "avx512_vpopcntdq", "gfni", "rdpid",
          "vaes", "vpclmulqdq"}},
        {"icelake-server", "icelake-client", always, {"clwb", "pconfig", "wbnoinvd"}},
        {"tigerlake", "icelake-client", always,
         {"avx512_vp2intersect", "movdir64b", "clwb", "movdiri", "shstk", "kl", "wide_kl"}},
        // Clang 13 and 14 turn on AVX512-VP2INTERSECT; Clang 15 drops it
        // (D135509). AVX512-FP16 came with Clang 14.
        {"sapphirerapids", "icelake-server", between(13, 0, 13, 9999),
         {"amx_bf16", "amx_int8", "amx_tile", "avx512_bf16", "avx_vnni", "cldemote", "enqcmd",
          "movdir64b", "movdiri", "ptwrite", "serialize", "shstk", "tsxldtrk", "uintr", "waitpkg",
          "avx512_vp2intersect"}},
        {"sapphirerapids", "icelake-server", between(14, 0, 14, 9999),
         {"amx_bf16", "amx_int8", "amx_tile", "avx512_bf16", "avx512_fp16", "avx_vnni",
          "cldemote", "enqcmd", "movdir64b", "movdiri", "ptwrite", "serialize", "shstk",
          "tsxldtrk", "uintr", "waitpkg", "avx512_vp2intersect"}},
        {"sapphirerapids", "icelake-server", since(15),
         {"amx_bf16", "amx_int8", "amx_tile", "avx512_bf16", "avx512_fp16", "avx_vnni",
          "cldemote", "enqcmd", "movdir64b", "movdiri", "ptwrite", "serialize", "shstk",
          "tsxldtrk", "uintr", "waitpkg"}},
        {"graniterapids", "sapphirerapids", since(16), {"amx_fp16", "prefetchi"}},
        {"silvermont", "westmere", always, {"movbe", "3dnowprefetch", "rdrand"}},
        {"goldmont", "silvermont", always,
         {"aes", "clflushopt", "fsgsbase", "rdseed", "sha_ni", "xsave", "xsavec", "xsaveopt",
          "xsaves"}},
        {"goldmont-plus", "goldmont", always, {"ptwrite", "rdpid", "sgx"}},
        {"tremont", "goldmont-plus", always, {"clwb", "gfni"}},
        {"znver1", nullptr, always,
         {"adx", "aes", "avx", "avx2", "bmi1", "bmi2", "clflushopt", "clzero", "cx16", "f16c",
          "fma", "fsgsbase", "abm", "movbe", "mwaitx", "pclmulqdq", "popcnt", "3dnowprefetch",
          "rdrand", "rdseed", "lahf_lm", "sha_ni", "pni", "ssse3", "sse4_1", "sse4_2", "sse4a",
          "xsave", "xsavec", "xsaveopt", "xsaves"}},
        {"znver2", "znver1", always, {"clwb", "rdpid", "rdpru", "wbnoinvd"}},
        {"znver3", "znver2", always, {"invpcid", "pku", "vaes", "vpclmulqdq"}},
        // Zen 4 came with Clang 16, Zen 5 with Clang 19.
        {"znver4", "znver3", since(16),
         {"avx512f", "avx512cd", "avx512dq", "avx512bw", "avx512vl", "avx512ifma", "avx512vbmi",
          "avx512_vbmi2", "avx512_vnni", "avx512_bitalg", "avx512_vpopcntdq", "avx512_bf16",
          "gfni", "shstk"}},
        {"znver5", "znver4", since(19),
         {"avx_vnni", "movdiri", "movdir64b", "avx512_vp2intersect", "prefetchi"}},
    };
    return rows;
}

const MarchRow* rowFor(const std::vector<MarchRow>& rows, const char* name,
                       const CompilerVersion& version) {
    for (const MarchRow& row : rows) {
        if (std::string(row.name) == name && row.versions.holds(version)) {
            return &row;
        }
    }
    return nullptr;
}

}  // namespace

std::vector<ProductMarch> productMarches(const Compiler& compiler) {
    const std::vector<MarchRow>& rows =
        compiler.kind == CompilerKind::gcc ? gccRows() : clangRows();
    std::vector<ProductMarch> marches;
    for (const MarchRow& row : rows) {
        if (!row.versions.holds(compiler.version)) {
            continue;
        }
        ProductMarch march{row.name, {}};
        for (const MarchRow* step = &row; step != nullptr;
             step = step->base != nullptr ? rowFor(rows, step->base, compiler.version) : nullptr) {
            for (const char* feature : step->adds) {
                march.features.add(features::featureCalled(feature));
            }
        }
        marches.push_back(march);
    }
    return marches;
}

}  // namespace tarvix::info
