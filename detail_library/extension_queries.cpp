// The entry points of version 1.1: what --detail decodes beyond the
// features, level, caches and topology (codename, brand string, AVX10, AMX,
// the state permissions, frequencies, SGX, CET, the core type), each a copy
// of the decoder's answer into the public struct.
#include <string.h>

#include "library_detail.h"
#include "processor_reading.h"

namespace tarvix::detail_library {

namespace {

uint32_t flag(bool set) {
    return set ? 1 : 0;
}

// The struct fill(answer, struct) makes, copied out. These structs' first
// version is the whole struct: filled whole, or as much of it as a larger
// one from a later header.
template <typename Struct, typename Fill>
int answerWith(const tarvix_detail* d, Struct* out, Fill fill) {
    if (d == nullptr) {
        return TARVIX_ERROR_ARGUMENT;
    }
    Struct filled{};
    filled.size = sizeof filled;
    fill(*answerOf(d), filled);
    return copySized(out, &filled, sizeof filled, sizeof filled);
}

}  // namespace

}  // namespace tarvix::detail_library

using namespace tarvix;
using namespace tarvix::detail_library;

extern "C" {

TARVIX_DETAIL_API const char* tarvix_detail_codename(const tarvix_detail* d) {
    return d != nullptr ? answerOf(d)->decoded.codename : nullptr;
}

TARVIX_DETAIL_API const char* tarvix_detail_brand_string(const tarvix_detail* d) {
    return d != nullptr && answerOf(d)->decoded.brand[0] != '\0' ? answerOf(d)->decoded.brand : nullptr;
}

TARVIX_DETAIL_API int tarvix_detail_avx10(const tarvix_detail* d, tarvix_avx10* out) {
    return answerWith(d, out, [](const Answer& answer, tarvix_avx10& avx10) {
        const detail::Avx10& found = answer.decoded.avx10;
        if (found.present) {
            avx10.present = 1;
            avx10.version = found.version;
            avx10.vector_128 = flag(found.vector128);
            avx10.vector_256 = flag(found.vector256);
            avx10.vector_512 = flag(found.vector512);
            avx10.highest_sub_leaf = found.highestSubLeaf;
            avx10.unknown_version = flag(found.unknownVersion);
            avx10.extra_sub_leaves = flag(found.extraSubLeaves);
        }
    });
}

TARVIX_DETAIL_API int tarvix_detail_amx(const tarvix_detail* d, tarvix_amx* out) {
    return answerWith(d, out, [](const Answer& answer, tarvix_amx& amx) {
        const detail::Amx& found = answer.decoded.amx;
        if (found.present) {
            amx.present = 1;
            amx.highest_palette = found.highestPalette;
            amx.extra_palettes = flag(found.extraPalettes);
            amx.tmul_reported = flag(found.tmulReported);
            amx.max_k = found.maxK;
            amx.max_n = found.maxN;
            amx.highest_tmul_sub_leaf = found.highestTmulSubLeaf;
            amx.extra_tmul_sub_leaves = flag(found.extraTmulSubLeaves);
            amx.data_types_reported = flag(found.dataTypesReported);
            amx.data_types = found.dataTypes;
        }
    });
}

TARVIX_DETAIL_API int tarvix_detail_amx_palette_count(const tarvix_detail* d) {
    return d != nullptr && answerOf(d)->decoded.amx.present
               ? static_cast<int>(answerOf(d)->decoded.amx.paletteCount)
               : 0;
}

TARVIX_DETAIL_API int tarvix_detail_amx_palette(const tarvix_detail* d, int index,
                                                tarvix_amx_palette* out) {
    if (index < 0 || index >= tarvix_detail_amx_palette_count(d)) {
        return TARVIX_ERROR_ARGUMENT;
    }
    return answerWith(d, out, [index](const Answer& answer, tarvix_amx_palette& palette) {
        const detail::AmxPalette& found = answer.decoded.amx.palettes[index];
        palette.id = found.id;
        palette.total_tile_bytes = found.totalTileBytes;
        palette.bytes_per_tile = found.bytesPerTile;
        palette.bytes_per_row = found.bytesPerRow;
        palette.tiles = found.tiles;
        palette.max_rows = found.maxRows;
        palette.inconsistent = flag(found.inconsistent);
    });
}

TARVIX_DETAIL_API int tarvix_detail_state_permissions(const tarvix_detail* d,
                                                      tarvix_state_permissions* out) {
    // The process's, not the processor's: asked at each call, so that a
    // program sees a state it was granted after the first.
    return answerWith(d, out, [](const Answer& answer, tarvix_state_permissions& permissions) {
        uint64_t permitted = 0;
        uint64_t requestable = 0;
        if (!answer.loaded && readStatePermissions(permitted, requestable)) {
            permissions.known = 1;
            permissions.permitted = permitted;
            permissions.requestable = requestable;
        }
    });
}

TARVIX_DETAIL_API int tarvix_detail_frequencies(const tarvix_detail* d, tarvix_frequencies* out) {
    // The frequencies are the machine's: read with it, when first asked.
    const tarvix_detail* whole = handleOf(wholeAnswerOf(d));
    return answerWith(whole, out, [](const Answer& answer, tarvix_frequencies& frequencies) {
        const detail::Frequencies& found = answer.decoded.frequencies;
        frequencies.base_mhz = found.baseMHz;
        frequencies.max_mhz = found.maxMHz;
        frequencies.bus_mhz = found.busMHz;
        frequencies.tsc_numerator = found.tscNumerator;
        frequencies.tsc_denominator = found.tscDenominator;
        frequencies.nominal_crystal = flag(found.nominalCrystal);
        frequencies.brand_mhz = found.brandMHz;
        frequencies.crystal_hz = found.crystalHz;
        frequencies.tsc_hz = found.tscHz;
    });
}

TARVIX_DETAIL_API int tarvix_detail_sgx(const tarvix_detail* d, tarvix_sgx* out) {
    return answerWith(d, out, [](const Answer& answer, tarvix_sgx& sgx) {
        const detail::Sgx& found = answer.decoded.sgx;
        if (found.present) {
            sgx.present = 1;
            sgx.sgx1 = flag(found.sgx1);
            sgx.sgx2 = flag(found.sgx2);
            sgx.max_enclave_bits_32 = found.maxEnclaveBits32;
            sgx.max_enclave_bits_64 = found.maxEnclaveBits64;
            sgx.implausible_size = flag(found.implausibleSize);
            sgx.attributes_reported = flag(found.attributesReported);
            sgx.attributes = found.attributes;
            sgx.xfrm = found.xfrm;
        }
    });
}

TARVIX_DETAIL_API int tarvix_detail_cet(const tarvix_detail* d, tarvix_cet* out) {
    return answerWith(d, out, [](const Answer& answer, tarvix_cet& cet) {
        const detail::Cet& found = answer.decoded.cet;
        cet.shadow_stack = flag(found.shadowStack);
        cet.indirect_branch_tracking = flag(found.indirectBranchTracking);
        cet.user_state = flag(found.userState);
        cet.supervisor_state = flag(found.supervisorState);
    });
}

}  // extern "C"
