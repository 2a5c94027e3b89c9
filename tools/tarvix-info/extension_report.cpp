#include "extension_report.h"

#include <stdio.h>

#include <string>

#include "text_layout.h"

namespace tarvix::info {

namespace {

using Json = nlohmann::ordered_json;

template <typename Number>
Json numberOrNull(Number value) {
    return value != 0 ? Json(value) : Json(nullptr);
}

Json textOrNull(const char* text) {
    return text != nullptr ? Json(text) : Json(nullptr);
}

// Whether the process has (or may ask for) the state: true, false, or null
// where the kernel does not say (a dump, another system).
Json permission(const detail::RegisterState& state, uint64_t granted) {
    return state.permissionsKnown ? Json((granted & features::xcr0::tileData) != 0)
                                  : Json(nullptr);
}

std::string amxPermission(const detail::RegisterState& state) {
    if (!state.permissionsKnown) {
        return "permission unknown (a dump, or a system that does not say)";
    }
    if ((state.permitted & features::xcr0::tileData) != 0) {
        return "this process may use the tiles";
    }
    return (state.requestable & features::xcr0::tileData) != 0
               ? "the tiles need asking for (arch_prctl ARCH_REQ_XCOMP_PERM)"
               : "the kernel offers no tile data";
}

std::vector<std::string> avx10Doubts(const detail::Avx10& avx10) {
    std::vector<std::string> doubts;
    if (avx10.unknownVersion) {
        doubts.emplace_back("version 0");
    }
    if (avx10.extraSubLeaves) {
        doubts.push_back("sub-leaves up to " + std::to_string(avx10.highestSubLeaf) +
                         ", more than documented");
    }
    return doubts;
}

std::vector<std::string> amxDoubts(const detail::Amx& amx) {
    std::vector<std::string> doubts;
    if (amx.extraPalettes) {
        doubts.push_back("palettes up to " + std::to_string(amx.highestPalette) +
                         ", more than documented");
    }
    if (amx.extraTmulSubLeaves) {
        doubts.push_back("TMUL sub-leaves up to " + std::to_string(amx.highestTmulSubLeaf) +
                         ", more than documented");
    }
    for (uint32_t index = 0; index < amx.paletteCount; ++index) {
        if (amx.palettes[index].inconsistent) {
            doubts.push_back("palette " + std::to_string(amx.palettes[index].id) +
                             "'s sizes do not multiply out");
        }
    }
    return doubts;
}

std::vector<std::string> amxDataTypes(const detail::Amx& amx) {
    std::vector<std::string> names;
    for (unsigned bit = 0; bit < 32; ++bit) {
        features::Feature feature;
        if (((amx.dataTypes >> bit) & 1u) != 0) {
            names.push_back(detail::amxDataType(bit, feature) ? features::nameOf(feature)
                                                               : "bit " + std::to_string(bit));
        }
    }
    return names;
}

bool osxsaveSet(const detail::Detail& detail) {
    return detail.features.has(features::Feature::osxsave);
}

std::vector<std::string> disabledNames(const detail::Detail& detail) {
    std::vector<std::string> names;
    detail::forEachListed(detail.osDisabled, detail.vendor, [&names](features::Feature feature) {
        names.emplace_back(features::nameOf(feature));
    });
    return names;
}

std::string joined(const std::vector<std::string>& words, const char* between) {
    std::string text;
    for (const std::string& word : words) {
        text += (text.empty() ? "" : between) + word;
    }
    return text;
}

std::string withDoubts(std::string text, const std::vector<std::string>& doubts) {
    return doubts.empty() ? text : text + " (implausible: " + joined(doubts, "; ") + ")";
}

std::vector<int> vectorBits(const detail::Avx10& avx10) {
    std::vector<int> bits;
    for (const auto& [set, width] :
         {std::pair{avx10.vector128, 128}, std::pair{avx10.vector256, 256},
          std::pair{avx10.vector512, 512}}) {
        if (set) {
            bits.push_back(width);
        }
    }
    return bits;
}

std::string registerStates(const detail::Detail& detail) {
    if (detail.state.known) {
        return "XCR0 " + hexQuadWord(detail.state.xcr0) + " (OSXSAVE set)";
    }
    return osxsaveSet(detail) ? "not recorded (a dump keeps only OSXSAVE: set)"
                              : "OSXSAVE clear: no XSAVE state is enabled";
}

std::string describeAvx10(const detail::Avx10& avx10) {
    std::string widths;
    for (const int bits : vectorBits(avx10)) {
        widths += (widths.empty() ? "" : "/") + std::to_string(bits);
    }
    return withDoubts("version " + std::to_string(avx10.version) + ", " +
                          (widths.empty() ? "no vector length stated" : widths + "-bit vectors"),
                      avx10Doubts(avx10));
}

std::string describePalette(const detail::AmxPalette& palette) {
    return "palette " + std::to_string(palette.id) + ": " + std::to_string(palette.tiles) +
           " tiles of " + std::to_string(palette.maxRows) + " rows x " +
           std::to_string(palette.bytesPerRow) + " B (" + std::to_string(palette.bytesPerTile) +
           " B a tile, " + std::to_string(palette.totalTileBytes) + " B in all)";
}

std::string describeAmxUnit(const detail::Amx& amx) {
    std::string text = amx.tmulReported ? "TMUL max K " + std::to_string(amx.maxK) + ", max N " +
                                              std::to_string(amx.maxN)
                                        : "no TMUL leaf";
    if (amx.dataTypesReported) {
        text += "; data types " + joined(amxDataTypes(amx), " ");
    }
    return text;
}

std::string megahertz(uint64_t hertz) {
    char text[32];
    snprintf(text, sizeof text, "%.2f MHz", static_cast<double>(hertz) / 1e6);
    return text;
}

std::string describeFrequencies(const detail::Frequencies& stated) {
    std::vector<std::string> parts;
    const auto add = [&parts](const char* what, uint32_t mhz) {
        if (mhz != 0) {
            parts.push_back(std::string(what) + " " + std::to_string(mhz) + " MHz");
        }
    };
    add("base", stated.baseMHz);
    add("max", stated.maxMHz);
    add("bus", stated.busMHz);
    if (stated.tscHz != 0) {
        parts.push_back("TSC " + megahertz(stated.tscHz) + " (crystal " +
                        megahertz(stated.crystalHz) +
                        (stated.nominalCrystal ? ", the SDM's nominal one" : "") + " x " +
                        std::to_string(stated.tscNumerator) + "/" +
                        std::to_string(stated.tscDenominator) + ")");
    } else if (stated.crystalHz != 0) {
        parts.push_back("crystal " + megahertz(stated.crystalHz));
    }
    add("brand string", stated.brandMHz);
    return parts.empty() ? "none stated" : joined(parts, ", ");
}

std::string describeSgx(const detail::Sgx& sgx) {
    // Leaf 7 says SGX and leaf 0x12 lists nothing where SGX is not enabled.
    if (!sgx.sgx1) {
        return "leaf 0x12 lists no SGX1: not enabled";
    }
    std::string text = sgx.sgx2 ? "SGX1 SGX2" : "SGX1";
    text += ", enclaves up to 2^" + std::to_string(sgx.maxEnclaveBits32) + " B (32-bit), 2^" +
            std::to_string(sgx.maxEnclaveBits64) + " B (64-bit)";
    return sgx.implausibleSize ? text + " (implausible: a size beyond the address space)" : text;
}

std::string describeCet(const detail::Cet& cet) {
    std::vector<std::string> parts;
    if (cet.shadowStack) {
        parts.emplace_back("shadow stack");
    }
    if (cet.indirectBranchTracking) {
        parts.emplace_back("indirect branch tracking");
    }
    std::vector<std::string> states;
    if (cet.userState) {
        states.emplace_back("CET_U");
    }
    if (cet.supervisorState) {
        states.emplace_back("CET_S");
    }
    return joined(parts, ", ") +
           (states.empty() ? "; XSAVES saves no CET state" : "; XSAVES states " + joined(states, " "));
}

}  // namespace

void writeExtensionReport(std::ostream& output, const detail::Detail& detail, int columns) {
    writeField(output, "codename", detail.codename != nullptr ? detail.codename : "unknown");
    writeField(output, "register states", registerStates(detail));
    if (!detail.osDisabled.empty()) {
        const std::vector<std::string> disabled = disabledNames(detail);
        writeField(output, "not usable",
                   std::to_string(disabled.size()) +
                       ", present but their registers are not enabled by the OS");
        writeWrapped(output, disabled, columns);
    }
    if (detail.avx10.present) {
        writeField(output, "AVX10", describeAvx10(detail.avx10));
    }
    if (detail.amx.present) {
        writeField(output, "AMX", withDoubts(amxPermission(detail.state), amxDoubts(detail.amx)));
        for (uint32_t index = 0; index < detail.amx.paletteCount; ++index) {
            output << "  " << describePalette(detail.amx.palettes[index]) << '\n';
        }
        output << "  " << describeAmxUnit(detail.amx) << '\n';
    }
    writeField(output, "frequencies", describeFrequencies(detail.frequencies));
    if (detail.sgx.present) {
        writeField(output, "SGX", describeSgx(detail.sgx));
    }
    if (detail::hasCet(detail.cet)) {
        writeField(output, "CET", describeCet(detail.cet));
    }
}

void addExtensionJson(Json& object, const detail::Detail& detail) {
    object["codename"] = textOrNull(detail.codename);
    object["xcr0"] = detail.state.known ? Json(hexQuadWord(detail.state.xcr0)) : Json(nullptr);
    object["osxsave"] = osxsaveSet(detail);
    object["osDisabled"] = disabledNames(detail);
    const detail::Avx10& avx10 = detail.avx10;
    object["avx10"] = avx10.present ? Json{{"version", avx10.version},
                                           {"vectorBits", vectorBits(avx10)},
                                           {"highestSubLeaf", avx10.highestSubLeaf},
                                           {"implausible", avx10Doubts(avx10)}}
                                    : Json(nullptr);
    const detail::Amx& amx = detail.amx;
    if (amx.present) {
        Json palettes = Json::array();
        for (uint32_t index = 0; index < amx.paletteCount; ++index) {
            const detail::AmxPalette& palette = amx.palettes[index];
            palettes.push_back({{"id", palette.id},
                                {"totalTileBytes", palette.totalTileBytes},
                                {"bytesPerTile", palette.bytesPerTile},
                                {"bytesPerRow", palette.bytesPerRow},
                                {"tiles", palette.tiles},
                                {"maxRows", palette.maxRows},
                                {"inconsistent", palette.inconsistent}});
        }
        object["amx"] = {
            {"palettes", palettes},
            {"highestPalette", amx.highestPalette},
            {"tmul", amx.tmulReported ? Json{{"maxK", amx.maxK}, {"maxN", amx.maxN}} : Json(nullptr)},
            {"dataTypes", amx.dataTypesReported ? Json(amxDataTypes(amx)) : Json(nullptr)},
            {"permitted", permission(detail.state, detail.state.permitted)},
            {"requestable", permission(detail.state, detail.state.requestable)},
            {"implausible", amxDoubts(amx)},
        };
    } else {
        object["amx"] = nullptr;
    }
    const detail::Frequencies& stated = detail.frequencies;
    object["frequencies"] = {
        {"baseMHz", numberOrNull(stated.baseMHz)},   {"maxMHz", numberOrNull(stated.maxMHz)},
        {"busMHz", numberOrNull(stated.busMHz)},     {"tscHz", numberOrNull(stated.tscHz)},
        {"crystalHz", numberOrNull(stated.crystalHz)}, {"brandMHz", numberOrNull(stated.brandMHz)},
        {"nominalCrystal", stated.nominalCrystal},
    };
    const detail::Sgx& sgx = detail.sgx;
    object["sgx"] =
        sgx.present
            ? Json{{"sgx1", sgx.sgx1},
                   {"sgx2", sgx.sgx2},
                   {"maxEnclaveBits32", sgx.maxEnclaveBits32},
                   {"maxEnclaveBits64", sgx.maxEnclaveBits64},
                   {"attributes", sgx.attributesReported ? Json(hexQuadWord(sgx.attributes)) : Json(nullptr)},
                   {"xfrm", sgx.attributesReported ? Json(hexQuadWord(sgx.xfrm)) : Json(nullptr)},
                   {"implausible", sgx.implausibleSize}}
            : Json(nullptr);
    const detail::Cet& cet = detail.cet;
    object["cet"] = detail::hasCet(cet) ? Json{{"shadowStack", cet.shadowStack},
                                               {"ibt", cet.indirectBranchTracking},
                                               {"userState", cet.userState},
                                               {"supervisorState", cet.supervisorState}}
                                        : Json(nullptr);
}

}  // namespace tarvix::info
