#include "compiler_versions.h"


namespace tarvix::info {

namespace {

constexpr VersionRange never{latest, earliest};

constexpr VersionRange until(int major) {
    return {earliest, {major, 9999}};
}

constexpr features::Feature called(const char* name) {
    return features::featureCalled(name);
}

// Each feature's option (the catalogue spells it; Clang spells each
// the same) and the versions that accept it. "always": every version the
// tables cover (GCC 11 on, Clang 13 on) and later. The sources: GCC's
// release notes (gcc.gnu.org/gcc-N/changes.html) and manual ("x86
// Options") of each release, LLVM's release notes and X86.td; checked by
// compiling with each option under Debian's gcc-11, gcc-12, clang-13,
// clang-14, clang-15, clang-16 and clang-19.
constexpr OptionVersions rows[] = {
    {called("mmx"), always, always},
    {called("sse"), always, always},
    {called("sse2"), always, always},
    {called("pni"), always, always},
    {called("ssse3"), always, always},
    {called("sse4_1"), always, always},
    {called("sse4_2"), always, always},
    {called("sse4a"), always, always},
    {called("fxsr"), always, always},
    {called("cx16"), always, always},
    {called("lahf_lm"), always, always},
    {called("popcnt"), always, always},
    {called("abm"), always, always},
    {called("movbe"), always, always},
    {called("aes"), always, always},
    {called("pclmulqdq"), always, always},
    {called("sha_ni"), always, always},
    {called("rdrand"), always, always},
    {called("rdseed"), always, always},
    {called("adx"), always, always},
    {called("bmi1"), always, always},
    {called("bmi2"), always, always},
    {called("tbm"), always, always},
    {called("f16c"), always, always},
    {called("fma"), always, always},
    {called("fma4"), always, always},
    {called("xop"), always, always},
    {called("lwp"), always, always},
    // Clang 19 dropped 3DNow!: it warns that it does not support the options.
    {called("3dnow"), always, until(18)},
    {called("3dnowext"), always, until(18)},
    {called("3dnowprefetch"), always, always},
    {called("xsave"), always, always},
    {called("xsaveopt"), always, always},
    {called("xsavec"), always, always},
    {called("xsaves"), always, always},
    {called("fsgsbase"), always, always},
    {called("invpcid"), never, always},
    {called("clflushopt"), always, always},
    {called("clwb"), always, always},
    {called("clzero"), always, always},
    {called("mwaitx"), always, always},
    {called("rdpru"), never, since(15)},
    {called("wbnoinvd"), always, always},
    {called("rdpid"), always, always},
    {called("pku"), always, always},
    {called("rtm"), always, always},
    // Clang has no -mhle: clang-13 to clang-19 refuse it.
    {called("hle"), always, never},
    {called("sgx"), always, always},
    {called("pconfig"), always, always},
    {called("kl"), always, always},
    {called("wide_kl"), always, always},
    {called("avx"), always, always},
    {called("avx2"), always, always},
    {called("avx_vnni"), always, always},
    {called("avx_ifma"), since(13), since(16)},
    {called("avx_vnni_int8"), since(13), since(16)},
    {called("avx_ne_convert"), since(13), since(16)},
    {called("avx_vnni_int16"), since(14), since(18)},
    {called("avx512f"), always, always},
    {called("avx512cd"), always, always},
    {called("avx512dq"), always, always},
    {called("avx512bw"), always, always},
    {called("avx512vl"), always, always},
    {called("avx512ifma"), always, always},
    {called("avx512vbmi"), always, always},
    {called("avx512_vbmi2"), always, always},
    {called("avx512_vnni"), always, always},
    {called("avx512_bitalg"), always, always},
    {called("avx512_vpopcntdq"), always, always},
    {called("avx512_bf16"), always, always},
    {called("avx512_fp16"), since(12), since(14)},
    {called("avx512_vp2intersect"), always, always},
    // Xeon Phi: GCC 15 and Clang 19 removed it; Clang never had the 4VNNIW
    // and 4FMAPS options.
    {called("avx512er"), until(14), until(18)},
    {called("avx512pf"), until(14), until(18)},
    {called("avx512_4vnniw"), until(14), never},
    {called("avx512_4fmaps"), until(14), never},
    {called("prefetchwt1"), until(14), until(18)},
    {called("gfni"), always, always},
    {called("vaes"), always, always},
    {called("vpclmulqdq"), always, always},
    {called("sha512"), since(14), since(18)},
    {called("sm3"), since(14), since(18)},
    {called("sm4"), since(14), since(18)},
    {called("amx_tile"), always, always},
    {called("amx_int8"), always, always},
    {called("amx_bf16"), always, always},
    {called("amx_fp16"), since(13), since(16)},
    {called("amx_complex"), since(13), since(17)},
    {called("cmpccxadd"), since(13), since(16)},
    {called("rao_int"), since(13), since(16)},
    {called("prefetchi"), since(13), since(16)},
    {called("movdiri"), always, always},
    {called("movdir64b"), always, always},
    {called("enqcmd"), always, always},
    {called("serialize"), always, always},
    {called("tsxldtrk"), always, always},
    {called("waitpkg"), always, always},
    {called("cldemote"), always, always},
    {called("ptwrite"), always, always},
    {called("shstk"), always, always},
    {called("uintr"), always, always},
    {called("hreset"), always, always},
};

}  // namespace

const OptionVersions* optionVersionsBegin() {
    return rows;
}

const OptionVersions* optionVersionsEnd() {
    return rows + sizeof rows / sizeof rows[0];
}

bool acceptsOption(const Compiler& compiler, features::Feature feature) {
    for (const OptionVersions& row : rows) {
        if (row.feature == feature) {
            const VersionRange& range = compiler.kind == CompilerKind::gcc ? row.gcc : row.clang;
            return range.holds(compiler.version);
        }
    }
    return false;
}

}  // namespace tarvix::info
