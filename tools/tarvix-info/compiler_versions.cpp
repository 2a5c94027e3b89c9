#include "compiler_versions.h"


namespace tarvix::info {

namespace {

constexpr CompilerVersion before{0, 0};
constexpr CompilerVersion onwards{9999, 0};

constexpr VersionRange always{before, onwards};
constexpr VersionRange never{onwards, before};

constexpr VersionRange since(int major, int minor = 0) {
    return {{major, minor}, onwards};
}

constexpr VersionRange until(int major) {
    return {before, {major, 9999}};
}

// Each feature's option (compiler_options.cpp spells it; Clang spells each
// the same) and the versions that accept it. "always": every version the
// tables cover (GCC 11 on, Clang 13 on) and later. The sources: GCC's
// release notes (gcc.gnu.org/gcc-N/changes.html) and manual ("x86
// Options") of each release, LLVM's release notes and X86.td; checked by
// compiling with each option under Debian's gcc-11, gcc-12, clang-13,
// clang-14, clang-15, clang-16 and clang-19.
constexpr OptionVersions rows[] = {
    {"mmx", always, always},
    {"sse", always, always},
    {"sse2", always, always},
    {"pni", always, always},
    {"ssse3", always, always},
    {"sse4_1", always, always},
    {"sse4_2", always, always},
    {"sse4a", always, always},
    {"fxsr", always, always},
    {"cx16", always, always},
    {"lahf_lm", always, always},
    {"popcnt", always, always},
    {"abm", always, always},
    {"movbe", always, always},
    {"aes", always, always},
    {"pclmulqdq", always, always},
    {"sha_ni", always, always},
    {"rdrand", always, always},
    {"rdseed", always, always},
    {"adx", always, always},
    {"bmi1", always, always},
    {"bmi2", always, always},
    {"tbm", always, always},
    {"f16c", always, always},
    {"fma", always, always},
    {"fma4", always, always},
    {"xop", always, always},
    {"lwp", always, always},
    // Clang 19 dropped 3DNow!: it warns that it does not support the options.
    {"3dnow", always, until(18)},
    {"3dnowext", always, until(18)},
    {"3dnowprefetch", always, always},
    {"xsave", always, always},
    {"xsaveopt", always, always},
    {"xsavec", always, always},
    {"xsaves", always, always},
    {"fsgsbase", always, always},
    {"invpcid", never, always},
    {"clflushopt", always, always},
    {"clwb", always, always},
    {"clzero", always, always},
    {"mwaitx", always, always},
    {"rdpru", never, since(15)},
    {"wbnoinvd", always, always},
    {"rdpid", always, always},
    {"pku", always, always},
    {"rtm", always, always},
    // Clang has no -mhle: clang-13 to clang-19 refuse it.
    {"hle", always, never},
    {"sgx", always, always},
    {"pconfig", always, always},
    {"kl", always, always},
    {"wide_kl", always, always},
    {"avx", always, always},
    {"avx2", always, always},
    {"avx_vnni", always, always},
    {"avx_ifma", since(13), since(16)},
    {"avx_vnni_int8", since(13), since(16)},
    {"avx_ne_convert", since(13), since(16)},
    {"avx_vnni_int16", since(14), since(18)},
    {"avx512f", always, always},
    {"avx512cd", always, always},
    {"avx512dq", always, always},
    {"avx512bw", always, always},
    {"avx512vl", always, always},
    {"avx512ifma", always, always},
    {"avx512vbmi", always, always},
    {"avx512_vbmi2", always, always},
    {"avx512_vnni", always, always},
    {"avx512_bitalg", always, always},
    {"avx512_vpopcntdq", always, always},
    {"avx512_bf16", always, always},
    {"avx512_fp16", since(12), since(14)},
    {"avx512_vp2intersect", always, always},
    // Xeon Phi: GCC 15 and Clang 19 removed it; Clang never had the 4VNNIW
    // and 4FMAPS options.
    {"avx512er", until(14), until(18)},
    {"avx512pf", until(14), until(18)},
    {"avx512_4vnniw", until(14), never},
    {"avx512_4fmaps", until(14), never},
    {"prefetchwt1", until(14), until(18)},
    {"gfni", always, always},
    {"vaes", always, always},
    {"vpclmulqdq", always, always},
    {"sha512", since(14), since(18)},
    {"sm3", since(14), since(18)},
    {"sm4", since(14), since(18)},
    {"amx_tile", always, always},
    {"amx_int8", always, always},
    {"amx_bf16", always, always},
    {"amx_fp16", since(13), since(16)},
    {"amx_complex", since(13), since(17)},
    {"cmpccxadd", since(13), since(16)},
    {"rao_int", since(13), since(16)},
    {"prefetchi", since(13), since(16)},
    {"movdiri", always, always},
    {"movdir64b", always, always},
    {"enqcmd", always, always},
    {"serialize", always, always},
    {"tsxldtrk", always, always},
    {"waitpkg", always, always},
    {"cldemote", always, always},
    {"ptwrite", always, always},
    {"shstk", always, always},
    {"uintr", always, always},
    {"hreset", always, always},
};

}  // namespace

const OptionVersions* optionVersionsBegin() {
    return rows;
}

const OptionVersions* optionVersionsEnd() {
    return rows + sizeof rows / sizeof rows[0];
}

bool acceptsOption(const Compiler& compiler, const std::string& feature) {
    for (const OptionVersions& row : rows) {
        if (feature == row.feature) {
            const VersionRange& range = compiler.kind == CompilerKind::gcc ? row.gcc : row.clang;
            return range.holds(compiler.version);
        }
    }
    return false;
}

}  // namespace tarvix::info
