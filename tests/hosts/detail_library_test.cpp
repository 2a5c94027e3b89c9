// libtarvix-detail.so.1 as a host links it: every recorded processor and
// this one answer exactly what tarvix-info --detail prints for them, and
// bad input gets its documented status, never a crash or a partial answer.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdio.h>
#if defined(__linux__)
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "amx.h"
#include "dump_reader.h"
#include "recorded_dumps.h"
#include "tarvix/detail.h"
#include "tarvix/detail.hpp"
#include "tarvix_info_run.h"
#include "text_layout.h"

namespace tarvix::testing {
namespace {

// A struct of the library's with its size set, as a host passes one.
template <typename Struct>
Struct sized() {
    // The braces zero every field first, so a field that a call leaves alone reads as 0 and not as
    // stack contents. The size must be set before the call, since the library refuses a struct
    // whose size is too small.
    Struct filled{};
    filled.size = sizeof filled;
    return filled;
}

// Any value but data and instruction comes out as "unified", an unknown one included.
const char* cacheTypeName(uint32_t type) {
    return type == TARVIX_CACHE_DATA ? "data" : type == TARVIX_CACHE_INSTRUCTION ? "instruction" : "unified";
}

// The library gives a null pointer where it has no name and tarvix-info prints null. The test is
// needed because a JSON string cannot be built from a null pointer.
nlohmann::json nameOrNull(const char* name) {
    return name != nullptr ? nlohmann::json(name) : nlohmann::json(nullptr);
}

template <typename Number>
nlohmann::json numberOrNull(Number value) {
    // A count or clock of 0 means that it was not stated, which the printed record shows as null;
    // a plain 0 would not compare equal to it.
    return value != 0 ? nlohmann::json(value) : nlohmann::json(nullptr);
}

// The decoders' doubts, which --detail words, counted.
constexpr const char* doubtKey = "implausible";

// Returning nullptr makes a JSON null, the printed form of a processor without AVX10. The two
// doubt fields are added up because printedDetail turns the printed list of doubts into its
// length: an unknown version and two extra sub-leaves make 3.
nlohmann::json avx10Json(const tarvix_detail* detail) {
    tarvix_avx10 avx10 = sized<tarvix_avx10>();
    EXPECT_EQ(tarvix_detail_avx10(detail, &avx10), TARVIX_OK);
    if (avx10.present == 0) {
        return nullptr;
    }
    // Made an array at once, so that no supported width gives [] and not null.
    nlohmann::json widths = nlohmann::json::array();
    for (const auto& [set, bits] : {std::pair{avx10.vector_128, 128}, std::pair{avx10.vector_256, 256},
                                    std::pair{avx10.vector_512, 512}}) {
        if (set == 1) {
            widths.push_back(bits);
        }
    }
    return {{"version", avx10.version},
            {"vectorBits", widths},
            {"highestSubLeaf", avx10.highest_sub_leaf},
            {doubtKey, avx10.unknown_version + avx10.extra_sub_leaves}};
}

// Gathers four calls into one object: the AMX summary, the palette count, each palette, and the
// process's state permissions. Without AMX the palette count has to be 0 as well, and the result
// is null.
nlohmann::json amxJson(const tarvix_detail* detail) {
    tarvix_amx amx = sized<tarvix_amx>();
    EXPECT_EQ(tarvix_detail_amx(detail, &amx), TARVIX_OK);
    if (amx.present == 0) {
        EXPECT_EQ(tarvix_detail_amx_palette_count(detail), 0);
        return nullptr;
    }
    nlohmann::json palettes = nlohmann::json::array();
    // The doubts start from the summary's two counts and grow by one for each inconsistent palette
    // in the loop below: one extra palette and one inconsistent one give 2.
    uint32_t doubts = amx.extra_palettes + amx.extra_tmul_sub_leaves;
    for (int index = 0; index < tarvix_detail_amx_palette_count(detail); ++index) {
        tarvix_amx_palette palette = sized<tarvix_amx_palette>();
        EXPECT_EQ(tarvix_detail_amx_palette(detail, index, &palette), TARVIX_OK);
        palettes.push_back({{"id", palette.id},
                            {"totalTileBytes", palette.total_tile_bytes},
                            {"bytesPerTile", palette.bytes_per_tile},
                            {"bytesPerRow", palette.bytes_per_row},
                            {"tiles", palette.tiles},
                            {"maxRows", palette.max_rows},
                            {"inconsistent", palette.inconsistent == 1}});
        doubts += palette.inconsistent;
    }
    // Null says that the processor does not report its data types; an empty array would say that
    // it reports them and has none.
    nlohmann::json dataTypes = nullptr;
    if (amx.data_types_reported == 1) {
        dataTypes = nlohmann::json::array();
        for (unsigned bit = 0; bit < 32; ++bit) {
            features::Feature feature;
            if (((amx.data_types >> bit) & 1u) != 0) {
                // The condition is evaluated before either branch, so feature is filled by
                // amxDataType before nameOf reads it. A set bit that has no feature is still
                // listed, bit 9 as "bit 9" for example.
                dataTypes.push_back(detail::amxDataType(bit, feature) ? features::nameOf(feature)
                                                                      : "bit " + std::to_string(bit));
            }
        }
    }
    tarvix_state_permissions permissions = sized<tarvix_state_permissions>();
    EXPECT_EQ(tarvix_detail_state_permissions(detail, &permissions), TARVIX_OK);
    // Bit 18 of a permission mask is AMX's tile data state, so 0x40000 gives true and 0x20000
    // false. Where the kernel's answer is not known the result is null, since false would claim a
    // refusal.
    const auto tiles = [&permissions](uint64_t granted) {
        return permissions.known == 1 ? nlohmann::json((granted & (uint64_t{1} << 18)) != 0)
                                      : nlohmann::json(nullptr);
    };
    return {{"palettes", palettes},
            {"highestPalette", amx.highest_palette},
            {"tmul", amx.tmul_reported == 1 ? nlohmann::json{{"maxK", amx.max_k}, {"maxN", amx.max_n}}
                                            : nlohmann::json(nullptr)},
            {"dataTypes", dataTypes},
            {"permitted", tiles(permissions.permitted)},
            {"requestable", tiles(permissions.requestable)},
            {doubtKey, doubts}};
}

// Clocks that the processor does not state are 0 in the struct and null in the record.
// nominal_crystal is a flag, so it becomes a boolean and has no null form.
nlohmann::json frequenciesJson(const tarvix_detail* detail) {
    tarvix_frequencies stated = sized<tarvix_frequencies>();
    EXPECT_EQ(tarvix_detail_frequencies(detail, &stated), TARVIX_OK);
    return {{"baseMHz", numberOrNull(stated.base_mhz)},     {"maxMHz", numberOrNull(stated.max_mhz)},
            {"busMHz", numberOrNull(stated.bus_mhz)},       {"tscHz", numberOrNull(stated.tsc_hz)},
            {"crystalHz", numberOrNull(stated.crystal_hz)}, {"brandMHz", numberOrNull(stated.brand_mhz)},
            {"nominalCrystal", stated.nominal_crystal == 1}};
}

// Unlike the doubts of AVX10 and AMX, the one here is a yes or no, so it is compared as a boolean
// and printedDetail leaves it as printed.
nlohmann::json sgxJson(const tarvix_detail* detail) {
    tarvix_sgx sgx = sized<tarvix_sgx>();
    EXPECT_EQ(tarvix_detail_sgx(detail, &sgx), TARVIX_OK);
    if (sgx.present == 0) {
        return nullptr;
    }
    // One flag covers both masks: attributes and XFRM are reported together or both null. They are
    // compared as text, through the formatter of the info namespace.
    const bool attributes = sgx.attributes_reported == 1;
    return {{"sgx1", sgx.sgx1 == 1},
            {"sgx2", sgx.sgx2 == 1},
            {"maxEnclaveBits32", sgx.max_enclave_bits_32},
            {"maxEnclaveBits64", sgx.max_enclave_bits_64},
            {"attributes", attributes ? nlohmann::json(info::hexQuadWord(sgx.attributes)) : nlohmann::json(nullptr)},
            {"xfrm", attributes ? nlohmann::json(info::hexQuadWord(sgx.xfrm)) : nlohmann::json(nullptr)},
            {doubtKey, sgx.implausible_size == 1}};
}

// This struct has no field for presence, so the object is null when neither shadow stacks nor
// branch tracking are there. The user and supervisor state bits alone do not bring it into being.
nlohmann::json cetJson(const tarvix_detail* detail) {
    tarvix_cet cet = sized<tarvix_cet>();
    EXPECT_EQ(tarvix_detail_cet(detail, &cet), TARVIX_OK);
    if (cet.shadow_stack == 0 && cet.indirect_branch_tracking == 0) {
        return nullptr;
    }
    return {{"shadowStack", cet.shadow_stack == 1},
            {"ibt", cet.indirect_branch_tracking == 1},
            {"userState", cet.user_state == 1},
            {"supervisorState", cet.supervisor_state == 1}};
}

// A cache in the shape of tarvix-info's.
nlohmann::json cacheJson(const tarvix_cache& cache) {
    nlohmann::json json = {{"level", cache.level},
                           {"type", cacheTypeName(cache.type)},
                           {"sizeKiB", cache.size_kib},
                           {"ways", cache.ways},
                           {"lineBytes", cache.line_bytes},
                           {"sharedBy", cache.shared_by != 0 ? nlohmann::json(cache.shared_by) : nlohmann::json(nullptr)}};
    // The two instance fields are left out altogether when there is no count, where sharedBy is
    // kept as null. JSON equality tells a missing key from a null one, so the two forms must not
    // be mixed.
    if (cache.instances != 0) {
        json["instances"] = cache.instances;
        json["cpusPerInstance"] = cache.cpus_per_instance;
    }
    return json;
}

// The library's answers in the shape of tarvix-info's "detail" object, the
// features sorted.
nlohmann::json detailJson(const tarvix_detail* detail) {
    // Asks the library for everything it answers and lays it out key by key as printedDetail does;
    // a key added to one of the two has to be added to the other. The features come in the order
    // of their numbers here, and expectAsPrinted sorts them before it compares.
    nlohmann::json json;
    std::vector<std::string> features;
    for (int feature = 0; feature < tarvix_feature_count(); ++feature) {
        // has_cpu asks what the processor offers. tarvix_detail_has would also weigh what the
        // system enables and could drop features from the list.
        if (tarvix_detail_has_cpu(detail, feature) == 1) {
            features.push_back(tarvix_feature_name(feature));
        }
    }
    json["features"] = features;
    json["level"] = nameOrNull(tarvix_detail_level(detail));
    // Set before the loop so that no hypervisor gives an empty array; the same is done for the
    // caches and the core types.
    json["hypervisors"] = nlohmann::json::array();
    for (int index = 0; index < tarvix_detail_hypervisor_count(detail); ++index) {
        tarvix_hypervisor hypervisor = sized<tarvix_hypervisor>();
        EXPECT_EQ(tarvix_detail_hypervisor(detail, index, &hypervisor), TARVIX_OK);
        json["hypervisors"].push_back({{"signature", hypervisor.signature},
                                       {"name", nameOrNull(hypervisor.name)},
                                       {"maxLeaf", hypervisor.max_leaf}});
    }
    json["caches"] = nlohmann::json::array();
    for (int index = 0; index < tarvix_detail_cache_count(detail); ++index) {
        tarvix_cache cache = sized<tarvix_cache>();
        EXPECT_EQ(tarvix_detail_cache(detail, index, &cache), TARVIX_OK);
        json["caches"].push_back(cacheJson(cache));
    }
    tarvix_topology topology = sized<tarvix_topology>();
    EXPECT_EQ(tarvix_detail_topology(detail, &topology), TARVIX_OK);
    // The topology comes either from reading several CPUs or from the leaves of one. The package
    // count is given in the first case and null in the second.
    const bool fromCpus = topology.counted_from_cpus == 1;
    json["topology"] = {{"threadsPerCore", topology.threads_per_core},
                        {"coresPerPackage", topology.cores_per_package},
                        {"logicalPerPackage", topology.logical_per_package},
                        {"packages", fromCpus ? nlohmann::json(topology.packages) : nlohmann::json(nullptr)},
                        {"countedFrom", fromCpus ? "cpus" : "leaves"}};
    // With cores 24, dies 0, complexes 0 and modules 12, counted from CPUs, the loop adds "cores"
    // and "modules" alone. Cores are added even at 0, and with counts from the leaves none of the
    // four keys appears.
    for (const auto& [key, count] : {std::pair{"cores", topology.cores}, std::pair{"dies", topology.dies},
                                     std::pair{"complexes", topology.complexes},
                                     std::pair{"modules", topology.modules}}) {
        // --detail names the cores of a count from CPUs, the dies, complexes
        // and modules where the leaves report them.
        if (fromCpus && (count != 0 || std::string(key) == "cores")) {
            json["topology"][key] = count;
        }
    }
    // This count stands apart from the loop above because it can be present with either source of
    // the counts.
    if (topology.complexes_per_package != 0) {
        json["topology"]["complexesPerPackage"] = topology.complexes_per_package;
    }
    json["cpusRead"] = topology.cpus_read;
    json["coreTypes"] = nlohmann::json::array();
    for (int index = 0; index < tarvix_detail_core_type_count(detail); ++index) {
        tarvix_core_type type = sized<tarvix_core_type>();
        EXPECT_EQ(tarvix_detail_core_type(detail, index, &type), TARVIX_OK);
        // Zero cores or threads of a type means not known, and is compared as null.
        const auto knownOrNull = [](uint32_t count) {
            return count != 0 ? nlohmann::json(count) : nlohmann::json(nullptr);
        };
        // A type that is neither performance nor efficient, such as the single one of a processor
        // that is not hybrid, has null for its type. Its caches start as an empty array for the
        // loop below to fill.
        json["coreTypes"].push_back(
            {{"type", type.type == TARVIX_CORE_PERFORMANCE ? nlohmann::json("performance")
                      : type.type == TARVIX_CORE_EFFICIENT ? nlohmann::json("efficient")
                                                           : nlohmann::json(nullptr)},
             {"microarchitecture", nameOrNull(type.microarchitecture)},
             {"cores", knownOrNull(type.cores)},
             {"threads", knownOrNull(type.threads)},
             {"caches", nlohmann::json::array()}});
        // These caches are numbered from 0 within their core type, apart from the processor's own
        // list, so the calls take the type's index and the cache's.
        for (int cache = 0; cache < tarvix_detail_core_type_cache_count(detail, index); ++cache) {
            tarvix_cache found = sized<tarvix_cache>();
            EXPECT_EQ(tarvix_detail_core_type_cache(detail, index, cache, &found), TARVIX_OK);
            // back() is the core type pushed just above; the caches must be added before the next
            // type is pushed.
            json["coreTypes"].back()["caches"].push_back(cacheJson(found));
        }
    }
    json["microarchitecture"] = nameOrNull(tarvix_detail_microarchitecture(detail));
    json["codename"] = nameOrNull(tarvix_detail_codename(detail));
    json["avx10"] = avx10Json(detail);
    json["amx"] = amxJson(detail);
    json["frequencies"] = frequenciesJson(detail);
    json["sgx"] = sgxJson(detail);
    json["cet"] = cetJson(detail);
    // A missing brand string counts as an empty one. The bytes then go through a helper of the
    // info namespace, since JSON text has to be valid Unicode and a brand's bytes need not be.
    const char* brand = tarvix_detail_brand_string(detail);
    json["brandString"] = info::bytesAsCodePoints(brand != nullptr ? brand : "");
    return json;
}

// tarvix-info's detail (what the library answers of it) and record for these
// arguments, the features sorted.
nlohmann::json printedDetail(const std::vector<std::string>& arguments, nlohmann::json* record = nullptr) {
    // Runs the tool as a process of its own and parses its output, which makes the expectation
    // independent of the library handle under test.
    const ProcessResult run = runTarvixInfo(arguments);
    // An EXPECT, because gtest's ASSERT macros return without a value and cannot be used in a
    // function that returns one. After a failed run the parse below may still throw on output that
    // is not JSON, which gtest reports as a failure.
    EXPECT_EQ(run.exitCode, 0) << run.err;
    nlohmann::json printed = nlohmann::json::parse(run.out);
    nlohmann::json detail;
    // Just these keys are compared. Anything else the tool prints under "detail" is left out, so a
    // new key has to be listed here and built in detailJson to be covered.
    for (const char* key : {"features", "level", "hypervisors", "caches", "topology", "cpusRead",
                            "coreTypes", "microarchitecture", "codename", "avx10", "amx", "frequencies",
                            "sgx", "cet"}) {
        detail[key] = printed["detail"][key];
    }
    // The doubts counted, not worded.
    for (const char* key : {"avx10", "amx"}) {
        // A processor without the extension has null here and no doubts to count. For the others
        // the array gives way to its length, so two printed doubts become 2.
        if (!detail[key].is_null()) {
            detail[key][doubtKey] = detail[key][doubtKey].size();
        }
    }
    detail["brandString"] = printed["brandString"];
    // JSON arrays compare in order, while the tool and the library may list features differently;
    // sorted() does the same to the library's side.
    std::vector<std::string> features = detail["features"];
    std::sort(features.begin(), features.end());
    detail["features"] = features;
    // Not the system's count of CPUs online.
    detail["topology"].erase("online");
    // The record is the output as parsed, before the changes made to detail, so a caller can check
    // keys outside "detail", such as the vendor and the family.
    if (record != nullptr) {
        *record = printed;
    }
    return detail;
}

// Works on its own copy, so the caller's object keeps its order.
nlohmann::json sorted(nlohmann::json detail) {
    std::vector<std::string> features = detail["features"];
    std::sort(features.begin(), features.end());
    detail["features"] = features;
    return detail;
}

// The library's answers are what tarvix-info prints for these arguments;
// its record comes back for further checks.
nlohmann::json expectAsPrinted(const tarvix_detail* detail, const std::vector<std::string>& arguments) {
    nlohmann::json record;
    const nlohmann::json printed = printedDetail(arguments, &record);
    // An EXPECT lets the caller go on and still check the signature after a mismatch.
    EXPECT_EQ(sorted(detailJson(detail)), printed);
    return record;
}

// The tree's dumps, those of several CPUs among them, and the whole
// machines' kept beside the checkout, where they are.
std::vector<std::string> dumpsToCompare() {
    // Builds the parameters of the "Recorded" tests. The first two sources are needed: a missing
    // machines directory throws from the iterator. The shared ones are taken as they are found, so
    // the number of tests can differ between machines.
    std::vector<std::string> dumps = recordedDumps();
    for (const auto& entry : std::filesystem::directory_iterator(TARVIX_SOURCE_DIR "/tests/detail/machines")) {
        dumps.push_back(entry.path().string());
    }
    const std::filesystem::path shared = TARVIX_SHARED_CPUID_DIR;
    for (const char* name : {"GenuineIntel00B0671_RaptorLake_01_CPUID.txt",
                             "GenuineIntel00A06A4_MeteorLake_10_CPUID.txt",
                             "GenuineIntel00A06D1_GraniteRapids_03_CPUID.txt",
                             "AuthenticAMD0B40F40_K20_GraniteRidge_02_CPUID.txt",
                             "AuthenticAMD0A20F10_K19_Vermeer2_CPUID.txt"}) {
        // The test for an empty directory comes first because an empty path joined with a name is
        // a relative path, which would be looked up in the working directory.
        if (!shared.empty() && std::filesystem::exists(shared / name)) {
            dumps.push_back((shared / name).string());
        }
    }
    return dumps;
}

// The parameter is the path of one dump. The tests on this fixture run for the recorded dumps and
// again for the recent ones.
class DetailLibraryDumps : public ::testing::TestWithParam<std::string> {};

TEST_P(DetailLibraryDumps, AnswerWhatDetailPrints) {
    // Filled beforehand so that the check below proves that a successful load writes an empty
    // message, and does not merely leave the buffer alone.
    char message[512] = "untouched";
    tarvix_detail* detail = tarvix_detail_load(GetParam().c_str(), message, sizeof message);
    ASSERT_NE(detail, nullptr) << message;
    EXPECT_STREQ(message, "");
    // The tool loads the same file as the handle, so any difference lies between the two answers
    // and not in their input.
    const nlohmann::json record = expectAsPrinted(detail, {"--detail", "--json", "--load", GetParam()});
    tarvix_signature signature = sized<tarvix_signature>();
    ASSERT_EQ(tarvix_detail_signature(detail, &signature), TARVIX_OK);
    EXPECT_EQ(signature.vendor, record["vendor"].get<std::string>());
    // Family, model and stepping come from leaf 1. A processor whose highest leaf is 0 has none to
    // compare.
    if (record["maxLeaf"].get<int>() > 0) {
        EXPECT_EQ(signature.family, record["family"].get<uint32_t>());
        EXPECT_EQ(signature.model, record["model"].get<uint32_t>());
        EXPECT_EQ(signature.stepping, record["stepping"].get<uint32_t>());
    }
    // A dump holds no XCR0: with OSXSAVE recorded, the processor's features
    // are all usable.
    tarvix_os_state state = sized<tarvix_os_state>();
    ASSERT_EQ(tarvix_detail_os_state(detail, &state), TARVIX_OK);
    EXPECT_EQ(state.xcr0_known, 0u);
    if (state.osxsave == 1) {
        for (int feature = 0; feature < tarvix_feature_count(); ++feature) {
            // Both calls give 0 or 1, so this fails just when the processor has the feature and it
            // is not usable. The opposite case is not checked here.
            EXPECT_GE(tarvix_detail_has(detail, feature), tarvix_detail_has_cpu(detail, feature));
        }
    }
    tarvix_detail_free(detail);
}

// The Coffee Lake with its OSXSAVE bit clear: a system that enables no
// XSAVE state, so AVX is the processor's but not usable, SSE2 both.
TEST(DetailLibraryUsable, WithoutOsxsaveNoFeatureThatNeedsAvxStateIsUsable) {
    std::string text = readFile(TARVIX_DETAIL_PROCESSOR_DIR "/intel_core_i7_8700k_coffeelake.txt");
    // The words are EAX, EBX and ECX of leaf 1. 7FFAFBFF and 77FAFBFF differ by 0x08000000, which
    // is bit 27 of ECX, OSXSAVE; the AVX bit, 28, stays set.
    const std::string leaf1 = "000906EA-00100800-7FFAFBFF";
    ASSERT_NE(text.find(leaf1), std::string::npos);
    // The last but one word is not touched: the change is in ECX, the third...
    text.replace(text.find(leaf1), leaf1.size(), "000906EA-00100800-77FAFBFF");
    tarvix_detail* detail = nullptr;
    ASSERT_EQ(tarvix_detail_read_text(text.data(), text.size(), nullptr, &detail, nullptr, 0), TARVIX_OK);
    // The names are in mixed case to go through the lookup as a host might write them. AVX2, AVX
    // and FMA need the AVX state, while SSE2 and AES work on the SSE registers. osxsave is itself
    // gone from the processor's features, and avx512f was not there to begin with.
    const struct {
        const char* name;
        int cpu;
        int usable;
    } cases[] = {{"avx2", 1, 0}, {"AVX", 1, 0}, {"fma", 1, 0}, {"sse2", 1, 1}, {"aes", 1, 1},
                 {"osxsave", 0, 0}, {"avx512f", 0, 0}};
    for (const auto& expected : cases) {
        // An unknown name gives -1, for which both calls answer 0, so a misspelt name would go
        // unnoticed in the rows that expect 0 and 0.
        const int feature = tarvix_feature_from_name(expected.name);
        EXPECT_EQ(tarvix_detail_has_cpu(detail, feature), expected.cpu) << expected.name;
        EXPECT_EQ(tarvix_detail_has(detail, feature), expected.usable) << expected.name;
    }
    tarvix_detail_free(detail);
}

// No recorded processor of the tree lists SGX: the Coffee Lake (SGX in leaf
// 7) with leaf 0x12 as one with SGX enabled answers it (SGX1 and SGX2,
// enclaves up to 2^31 and 2^36 bytes, sub-leaf 1's attributes and XFRM,
// laid out as Intel SDM vol. 2A, CPUID leaf 12H documents them), and with an
// exponent no address space has.
TEST(DetailLibraryExtensions, SgxIsWhatDetailPrints) {
    const std::string coffeeLake = readFile(TARVIX_DETAIL_PROCESSOR_DIR "/intel_core_i7_8700k_coffeelake.txt");
    const std::string leaf14 = "CPUID 00000014:";
    ASSERT_NE(coffeeLake.find(leaf14), std::string::npos);
    // The low byte is the exponent for 32-bit enclaves, 0x1F or 31, and the next one that for
    // 64-bit enclaves: 0x24 is 36, and 0xFF is 255, which is beyond any address space.
    for (const char* sizes : {"0000241F", "0000FF1F"}) {
        std::string text = coffeeLake;
        text.insert(text.find(leaf14), std::string("CPUID 00000012: 00000003-00000000-00000000-") + sizes +
                                           " [SL 00]\nCPUID 00000012: 00000036-00000000-0000001F-00000000 [SL 01]\n");
        // Written to a file because the tool has to load the very same text by its path.
        const std::string path = temporaryPath(".txt");
        writeFile(path, text);
        tarvix_detail* detail = tarvix_detail_load(path.c_str(), nullptr, 0);
        ASSERT_NE(detail, nullptr);
        expectAsPrinted(detail, {"--detail", "--json", "--load", path});
        tarvix_sgx sgx = sized<tarvix_sgx>();
        ASSERT_EQ(tarvix_detail_sgx(detail, &sgx), TARVIX_OK);
        EXPECT_EQ((std::vector<uint64_t>{sgx.present, sgx.sgx1, sgx.sgx2, sgx.max_enclave_bits_32,
                                         sgx.attributes, sgx.xfrm}),
                  (std::vector<uint64_t>{1, 1, 1, 31, 0x36, 0x1F}));
        // Character 4 is the first digit of the 64-bit exponent: '2' in "0000241F" and 'F' in
        // "0000FF1F".
        EXPECT_EQ(sgx.implausible_size, sizes[4] == 'F' ? 1u : 0u) << sizes;
        tarvix_detail_free(detail);
        std::filesystem::remove(path);
    }
}

TEST_P(DetailLibraryDumps, HandOutTheRecordedLeavesInOrder) {
    replay::RecordedProcessor recorded;
    replay::DumpError error;
    ASSERT_TRUE(replay::readDumpFile(GetParam().c_str(), recorded, error)) << error.message;
    tarvix_detail* detail = tarvix_detail_load(GetParam().c_str(), nullptr, 0);
    ASSERT_NE(detail, nullptr);
    // Asserted before the loop, so that a wrong count stops the test and the indexes below stay in
    // range.
    ASSERT_EQ(tarvix_detail_leaf_count(detail), static_cast<int>(recorded.size()));
    for (size_t at = 0; at < recorded.size(); ++at) {
        tarvix_leaf leaf = sized<tarvix_leaf>();
        ASSERT_EQ(tarvix_detail_leaf(detail, static_cast<int>(at), &leaf), TARVIX_OK);
        const replay::RecordedLeaf& expected = recorded[at];
        EXPECT_EQ((std::vector<uint32_t>{leaf.leaf, leaf.sub_leaf, leaf.eax, leaf.ebx, leaf.ecx, leaf.edx}),
                  (std::vector<uint32_t>{expected.leaf, expected.subLeaf, expected.answer.eax,
                                         expected.answer.ebx, expected.answer.ecx, expected.answer.edx}));
    }
    tarvix_leaf leaf = sized<tarvix_leaf>();
    // Indexes run from 0 to the count less one; the count itself is the first one refused.
    EXPECT_EQ(tarvix_detail_leaf(detail, static_cast<int>(recorded.size()), &leaf), TARVIX_ERROR_ARGUMENT);
    tarvix_detail_free(detail);
}

TEST_P(DetailLibraryDumps, ReadFromTextAsFromTheFile) {
    const std::string text = readFile(GetParam());
    // Exactly the text's bytes, with no NUL after them.
    const std::vector<char> bytes(text.begin(), text.end());
    tarvix_detail* fromText = nullptr;
    ASSERT_EQ(tarvix_detail_read_text(bytes.data(), bytes.size(), "dump", &fromText, nullptr, 0), TARVIX_OK);
    tarvix_detail* fromFile = tarvix_detail_load(GetParam().c_str(), nullptr, 0);
    ASSERT_NE(fromFile, nullptr);
    EXPECT_EQ(detailJson(fromText), detailJson(fromFile));
    tarvix_detail_free(fromText);
    tarvix_detail_free(fromFile);
}

INSTANTIATE_TEST_SUITE_P(Recorded, DetailLibraryDumps, ::testing::ValuesIn(dumpsToCompare()),
                         dumpTestName);

// The recent processors: AVX10, AMX, CET, leaf 0x15 and 0x16's clocks, hybrid core types.
std::vector<std::string> recentDumps() {
    std::vector<std::string> dumps;
    for (const auto& entry : std::filesystem::directory_iterator(TARVIX_DETAIL_RECENT_DIR)) {
        dumps.push_back(entry.path().string());
    }
    // Directory iteration has no set order; sorting keeps the order of the tests the same from run
    // to run.
    std::sort(dumps.begin(), dumps.end());
    return dumps;
}

// The prefix differs from the one above, as two instantiations of one fixture need distinct names.
INSTANTIATE_TEST_SUITE_P(Recent, DetailLibraryDumps, ::testing::ValuesIn(recentDumps()), dumpTestName);

TEST(DetailLibraryThisProcessor, AnswersWhatDetailPrintsLiveAndIsReadOnce) {
    const tarvix_detail* detail = tarvix_detail_this();
    ASSERT_NE(detail, nullptr);
    // The same pointer twice shows that the processor's answers are kept, not read again for a
    // second call.
    EXPECT_EQ(tarvix_detail_this(), detail);
    expectAsPrinted(detail, {"--detail", "--json", "--no-clock"});
    tarvix_os_state state = sized<tarvix_os_state>();
    ASSERT_EQ(tarvix_detail_os_state(detail, &state), TARVIX_OK);
    // XCR0 can be read just when the system has set OSXSAVE, so on the live processor the two
    // flags agree.
    EXPECT_EQ(state.xcr0_known, state.osxsave);
    // Not freed: the call leaves it alone.
    tarvix_detail_free(const_cast<tarvix_detail*>(detail));
    EXPECT_EQ(tarvix_detail_level(tarvix_detail_this()), tarvix_detail_level(detail));
}

// A process's permissions for AMX's tile data change when it asks the
// kernel for them: the live answer is the kernel's at the call, after the
// first reading too; a dump's are never known.
TEST(DetailLibraryThisProcessor, StatePermissionsAreTheKernelsAtTheCall) {
    const tarvix_detail* here = tarvix_detail_this();
    ASSERT_NE(here, nullptr);
    // Asks anew at each use, with a fresh struct, so that the answers before and after the request
    // can be told apart.
    const auto asked = [here] {
        tarvix_state_permissions permissions = sized<tarvix_state_permissions>();
        EXPECT_EQ(tarvix_detail_state_permissions(here, &permissions), TARVIX_OK);
        return permissions;
    };
    // Taken before the request below, which changes what the kernel answers for this process from
    // then on.
    const tarvix_state_permissions before = asked();
#if defined(__linux__) && defined(SYS_arch_prctl)
    // The kernel's arch/x86/include/uapi/asm/prctl.h.
    constexpr int getPermittedStates = 0x1022, requestPermission = 0x1023, tileData = 18;
    // Stays 0 if the call fails, which is also the mask the library must then give.
    unsigned long long permitted = 0;
    const bool kernelSays = syscall(SYS_arch_prctl, getPermittedStates, &permitted) == 0;
    EXPECT_EQ(before.known, kernelSays ? 1u : 0u);
    EXPECT_EQ(before.permitted, permitted);
    // The shift binds tighter than the mask, so this tests bit 18. The request comes last and is
    // made just when the state is requestable; a refusal by the kernel skips the check.
    if (kernelSays && (before.requestable >> tileData & 1u) != 0 &&
        syscall(SYS_arch_prctl, requestPermission, tileData) == 0) {
        EXPECT_EQ(asked().permitted >> tileData & 1u, 1u);
    }
#else
    // Only Linux keeps such permissions.
    EXPECT_EQ(before.known, 0u);
#endif
    tarvix_detail* loaded = tarvix_detail_load(recordedDumps().front().c_str(), nullptr, 0);
    ASSERT_NE(loaded, nullptr);
    tarvix_state_permissions dumped = sized<tarvix_state_permissions>();
    EXPECT_EQ(tarvix_detail_state_permissions(loaded, &dumped), TARVIX_OK);
    EXPECT_EQ(dumped.known, 0u);
    tarvix_detail_free(loaded);
}

TEST(DetailLibraryFeatures, NameAndNumberGoBothWaysInAnyCase) {
    const int count = tarvix_feature_count();
    // Keeps the loop below from passing on an empty or nearly empty table.
    ASSERT_GT(count, 300);
    for (int feature = 0; feature < count; ++feature) {
        const char* name = tarvix_feature_name(feature);
        ASSERT_NE(name, nullptr);
        // This also proves the names distinct whatever their case: of two features sharing a name,
        // one would get the other's number back.
        EXPECT_EQ(tarvix_feature_from_name(name), feature) << name;
    }
    EXPECT_EQ(tarvix_feature_from_name("AVX2"), tarvix_feature_from_name("avx2"));
    EXPECT_EQ(tarvix_feature_from_name("Sse4_2"), tarvix_feature_from_name("sse4_2"));
    // The lookup takes whole names: neither a trailing space nor the start of "sse4_1" will do.
    // The vector's type is spelled out because literals and nullptr do not deduce to one type.
    for (const char* none : std::vector<const char*>{"", "avx3", "avx2 ", "sse4", nullptr}) {
        EXPECT_EQ(tarvix_feature_from_name(none), -1) << (none != nullptr ? none : "NULL");
    }
    for (int outside : {-1, count, INT_MAX, INT_MIN}) {
        EXPECT_EQ(tarvix_feature_name(outside), nullptr);
        EXPECT_EQ(tarvix_detail_has(tarvix_detail_this(), outside), 0);
        EXPECT_EQ(tarvix_detail_has_cpu(tarvix_detail_this(), outside), 0);
    }
}

struct BadLoad {
    const char* name;
    std::string path;
    int status;
    std::string message;  // its start
};

#if defined(__linux__)
// 2 GiB is 2^31 bytes, one more than a signed 32-bit file offset can hold, so a plain open fails
// there.
constexpr bool cannotOpenTwoGiB = sizeof(void*) == 4;
#else
constexpr bool cannotOpenTwoGiB = false;
#endif

// A file of 2 GiB of nothing, without taking the space; empty where this
// test program cannot make one (a 32-bit Windows C++ library's file size).
std::string sparseFile(long long bytes) {
    const std::string path = temporaryPath(".txt");
    std::error_code error;
    // The stream is made first, for resize_file needs an existing file, and it closes at the end
    // of the statement. The error goes into a code instead of an exception; on success the caller
    // has to remove the file.
    std::filesystem::resize_file((std::ofstream(path), path), static_cast<uintmax_t>(bytes), error);
    if (error) {
        std::filesystem::remove(path);
        return {};
    }
    return path;
}

TEST(DetailLibraryBadInput, EachLoadFailureHasItsStatusAndMessage) {
    const std::string damaged = TARVIX_FLEET_DIR "/damaged.txt";
    const std::string huge = sparseFile(2LL << 30);
    std::vector<BadLoad> cases = {
        {"missing", "no/such/dump.txt", TARVIX_ERROR_OPEN, "no/such/dump.txt: cannot open it: "},
        {"directory", TARVIX_PROCESSOR_DIR, TARVIX_ERROR_DIRECTORY, TARVIX_PROCESSOR_DIR ": is a directory"},
        {"damaged", damaged, TARVIX_ERROR_DAMAGED, damaged + ":"},
    };
    if (!huge.empty()) {
        // Read, it has no line end; 32-bit Linux cannot open so much.
        cases.push_back({"2 GiB", huge, cannotOpenTwoGiB ? TARVIX_ERROR_OPEN : TARVIX_ERROR_DAMAGED, huge + ":"});
    }
    for (const BadLoad& bad : cases) {
        char message[512];
        // Starts as some pointer that is not null and is not followed, so that the check below
        // proves the failed call clears it.
        tarvix_detail* detail = reinterpret_cast<tarvix_detail*>(&message);
        EXPECT_EQ(tarvix_detail_read_file(bad.path.c_str(), &detail, message, sizeof message), bad.status)
            << bad.name;
        EXPECT_EQ(detail, nullptr) << bad.name;
        // rfind from position 0 tests for a prefix; what follows it, such as the system's own
        // words for the error, is not fixed.
        EXPECT_EQ(std::string(message).rfind(bad.message, 0), 0u) << bad.name << ": " << message;
        // tarvix-info --load says the same.
        const ProcessResult info = runTarvixInfo({"--load", bad.path});
        EXPECT_EQ(info.err, "tarvix-info: " + std::string(message) + "\n") << bad.name;
        EXPECT_EQ(tarvix_detail_load(bad.path.c_str(), nullptr, 0), nullptr) << bad.name;
    }
    if (!huge.empty()) {
        std::filesystem::remove(huge);
    }
}

TEST(DetailLibraryBadInput, TextIsReadToItsLengthAndANulInItIsDamage) {
    const std::string text = readFile(processorFile("cyrix_6x86"));
    tarvix_detail* detail = nullptr;
    char message[512];
    // Cut before its leaf 0's line ends: no processor, not the whole one.
    const size_t leaf0 = text.find("CPUID 00000000");
    ASSERT_NE(leaf0, std::string::npos);
    // The buffer goes on past the length given, so a reader that overran it would find leaf 0 and
    // succeed.
    EXPECT_EQ(tarvix_detail_read_text(text.data(), leaf0, "cut", &detail, message, sizeof message),
              TARVIX_ERROR_DAMAGED);
    EXPECT_STREQ(message, "cut: no leaf 0 in the dump");
    std::string withNul = text;
    withNul[leaf0 + 3] = '\0';
    EXPECT_EQ(tarvix_detail_read_text(withNul.data(), withNul.size(), nullptr, &detail, message, sizeof message),
              TARVIX_ERROR_DAMAGED);
    EXPECT_EQ(std::string(message).rfind("text:", 0), 0u) << message;
    EXPECT_NE(std::string(message).find("NUL"), std::string::npos) << message;
    EXPECT_EQ(detail, nullptr);
}

TEST(DetailLibraryBadInput, NullPointersAndSmallStructsAreArgumentErrors) {
    // Room for seven characters and the NUL, which is just what "no dump" takes.
    char message[8];
    tarvix_detail* detail = nullptr;
    EXPECT_EQ(tarvix_detail_read_file(nullptr, &detail, message, sizeof message), TARVIX_ERROR_ARGUMENT);
    // The message is cut to its size and terminated.
    EXPECT_STREQ(message, "no dump");
    EXPECT_EQ(tarvix_detail_read_file(processorFile("cyrix_6x86").c_str(), nullptr, nullptr, 0),
              TARVIX_ERROR_ARGUMENT);
    EXPECT_EQ(tarvix_detail_read_text(nullptr, 10, nullptr, &detail, nullptr, 0), TARVIX_ERROR_ARGUMENT);
    EXPECT_EQ(tarvix_detail_load(nullptr, nullptr, 0), nullptr);
    tarvix_detail_free(nullptr);

    EXPECT_EQ(tarvix_detail_has(nullptr, 0), 0);
    EXPECT_EQ(tarvix_detail_has_cpu(nullptr, 0), 0);
    EXPECT_EQ(tarvix_detail_level(nullptr), nullptr);
    EXPECT_EQ(tarvix_detail_microarchitecture(nullptr), nullptr);
    EXPECT_EQ(tarvix_detail_cache_count(nullptr), 0);
    EXPECT_EQ(tarvix_detail_hypervisor_count(nullptr), 0);
    const tarvix_detail* here = tarvix_detail_this();
    tarvix_topology topology = sized<tarvix_topology>();
    EXPECT_EQ(tarvix_detail_topology(nullptr, &topology), TARVIX_ERROR_ARGUMENT);
    EXPECT_EQ(tarvix_detail_topology(here, nullptr), TARVIX_ERROR_ARGUMENT);
    tarvix_topology tooSmall = sized<tarvix_topology>();
    tooSmall.size = sizeof(uint32_t) * 2;
    EXPECT_EQ(tarvix_detail_topology(here, &tooSmall), TARVIX_ERROR_ARGUMENT);
    tarvix_cache cache = sized<tarvix_cache>();
    // With no caches here the middle index is 0, with four it is 4: in both cases the first one
    // out of range.
    for (int index : {-1, tarvix_detail_cache_count(here), INT_MAX}) {
        EXPECT_EQ(tarvix_detail_cache(here, index, &cache), TARVIX_ERROR_ARGUMENT);
        EXPECT_EQ(tarvix_detail_hypervisor(here, index, nullptr), TARVIX_ERROR_ARGUMENT);
    }
    // Relies on the status values running without gaps from TARVIX_OK to TARVIX_ERROR_MEMORY.
    for (int status = TARVIX_OK; status <= TARVIX_ERROR_MEMORY; ++status) {
        EXPECT_NE(tarvix_status_text(status), nullptr);
    }
    EXPECT_EQ(tarvix_status_text(-1), nullptr);
}

// One struct getter of version 1.1, over any struct: its size and call.
struct Getter {
    const char* name;
    size_t size;
    // Takes the struct as void* so that getters of different types fit in one table.
    int (*call)(const tarvix_detail*, void*);
    bool needsAmx;  // out of range on a processor without it
};

template <typename Struct, int (*get)(const tarvix_detail*, Struct*)>
Getter getter(const char* name, bool needsAmx = false) {
    // The lambda captures nothing, since get is a template argument, and so converts to a plain
    // function pointer.
    return {name, sizeof(Struct), [](const tarvix_detail* d, void* out) { return get(d, static_cast<Struct*>(out)); },
            needsAmx};
}

// The first palette, which the Granite Rapids has.
int firstPalette(const tarvix_detail* d, tarvix_amx_palette* out) {
    return tarvix_detail_amx_palette(d, 0, out);
}

TEST(DetailLibraryStructs, EachNewGetterRefusesNullAndSmallStructsAndFillsLiveAndLoaded) {
    tarvix_detail* loaded = tarvix_detail_load(TARVIX_DETAIL_RECENT_DIR "/intel_xeon_6_granite_rapids.txt", nullptr, 0);
    ASSERT_NE(loaded, nullptr);
    const Getter getters[] = {
        getter<tarvix_feature_words, tarvix_detail_feature_words>("feature_words"),
        getter<tarvix_avx10, tarvix_detail_avx10>("avx10"),
        getter<tarvix_amx, tarvix_detail_amx>("amx"),
        getter<tarvix_amx_palette, firstPalette>("amx_palette", true),
        getter<tarvix_state_permissions, tarvix_detail_state_permissions>("state_permissions"),
        getter<tarvix_frequencies, tarvix_detail_frequencies>("frequencies"),
        getter<tarvix_sgx, tarvix_detail_sgx>("sgx"),
        getter<tarvix_cet, tarvix_detail_cet>("cet"),
    };
    // Without AMX here, the first palette is out of range live.
    const bool livePalettes = tarvix_detail_amx_palette_count(tarvix_detail_this()) > 0;
    for (const Getter& get : getters) {
        // Raw bytes serve for any of the structs; they must hold the largest with 8 bytes to
        // spare, aligned for 64-bit fields.
        alignas(8) unsigned char out[256];
        // Refills the buffer before each call, so no case sees the last one's answers. The size
        // goes into the first four bytes, where these structs keep it.
        const auto withSize = [&out](size_t size) {
            memset(out, 0xA5, sizeof out);
            const uint32_t given = static_cast<uint32_t>(size);
            memcpy(out, &given, sizeof given);
            return static_cast<void*>(out);
        };
        const auto sizeOut = [&out] {
            uint32_t size;
            memcpy(&size, out, sizeof size);
            return size;
        };
        const struct {
            const char* what;
            const tarvix_detail* detail;
            size_t size;
            int status;
        } cases[] = {
            {"NULL detail", nullptr, get.size, TARVIX_ERROR_ARGUMENT},
            {"size 0", loaded, 0, TARVIX_ERROR_ARGUMENT},
            {"a size short of the struct", loaded, get.size - 1, TARVIX_ERROR_ARGUMENT},
            {"loaded", loaded, get.size, TARVIX_OK},
            {"loaded, a larger struct", loaded, get.size + 8, TARVIX_OK},
            {"live", tarvix_detail_this(), get.size,
             get.needsAmx && !livePalettes ? TARVIX_ERROR_ARGUMENT : TARVIX_OK},
        };
        for (const auto& expected : cases) {
            EXPECT_EQ(get.call(expected.detail, withSize(expected.size)), expected.status)
                << get.name << ", " << expected.what;
            if (expected.status == TARVIX_OK) {
                // Filled to its own size, and nothing past it.
                EXPECT_EQ(sizeOut(), get.size) << get.name << ", " << expected.what;
                EXPECT_EQ(out[get.size], 0xA5) << get.name << ", " << expected.what;
            } else {
                // A refused call must leave the size as the caller set it.
                EXPECT_EQ(sizeOut(), expected.size) << get.name << ", " << expected.what << ": touched";
            }
        }
        EXPECT_EQ(get.call(loaded, nullptr), TARVIX_ERROR_ARGUMENT) << get.name << ", NULL struct";
    }
    for (int index : {-1, tarvix_detail_amx_palette_count(loaded), INT_MAX}) {
        tarvix_amx_palette palette = sized<tarvix_amx_palette>();
        EXPECT_EQ(tarvix_detail_amx_palette(loaded, index, &palette), TARVIX_ERROR_ARGUMENT) << index;
    }
    EXPECT_EQ(tarvix_detail_amx_palette_count(nullptr), 0);
    EXPECT_EQ(tarvix_detail_codename(nullptr), nullptr);
    EXPECT_EQ(tarvix_detail_brand_string(nullptr), nullptr);
    EXPECT_STREQ(tarvix_detail_codename(loaded), "Granite Rapids");
    tarvix_detail_free(loaded);
}

// The inline has() over the words answers as the call, for every feature,
// out-of-range numbers, and words a failed fill left.
TEST(DetailLibraryFeatureWords, TheInlineTestsAnswerAsTheCalls) {
    tarvix_detail* loaded = tarvix_detail_load(TARVIX_DETAIL_RECENT_DIR "/intel_xeon_6_granite_rapids.txt", nullptr, 0);
    ASSERT_NE(loaded, nullptr);
    const int count = tarvix_feature_count();
    // The cast gives both pointers one type, which the braced list needs.
    for (const tarvix_detail* detail : {tarvix_detail_this(), static_cast<const tarvix_detail*>(loaded)}) {
        tarvix_feature_words words = sized<tarvix_feature_words>();
        ASSERT_EQ(tarvix_detail_feature_words(detail, &words), TARVIX_OK);
        EXPECT_EQ(words.feature_count, static_cast<uint32_t>(count));
        for (int feature : std::vector<int>{-1, count, INT_MAX, INT_MIN}) {
            EXPECT_EQ(tarvix_words_has(&words, feature), 0) << feature;
            EXPECT_EQ(tarvix_words_has_cpu(&words, feature), 0) << feature;
        }
        for (int feature = 0; feature < count; ++feature) {
            EXPECT_EQ(tarvix_words_has(&words, feature), tarvix_detail_has(detail, feature)) << feature;
            EXPECT_EQ(tarvix_words_has_cpu(&words, feature), tarvix_detail_has_cpu(detail, feature)) << feature;
        }
    }
    // A failed load still hands out words, and these must answer 0 for a feature number that is in
    // range.
    const tarvix_feature_words failed = Detail::load("no/such/dump.txt").featureWords();
    EXPECT_EQ(tarvix_words_has(&failed, 0), 0);
    tarvix_feature_words none = sized<tarvix_feature_words>();
    EXPECT_EQ(tarvix_detail_feature_words(nullptr, &none), TARVIX_ERROR_ARGUMENT);
    EXPECT_EQ(tarvix_words_has(&none, 0), 0);
    tarvix_detail_free(loaded);
}

// A host built against a later header passes a larger struct: the library
// fills what it knows and says how much.
TEST(DetailLibraryStructs, ALargerStructGetsTheFieldsTheLibraryKnows) {
    struct {
        tarvix_signature known;
        uint32_t later;
    } larger;
    memset(&larger, 0xA5, sizeof larger);
    larger.known.size = sizeof larger;
    ASSERT_EQ(tarvix_detail_signature(tarvix_detail_this(), &larger.known), TARVIX_OK);
    // The size comes back as the library's own, which tells the host where the filled part ends.
    EXPECT_EQ(larger.known.size, sizeof(tarvix_signature));
    EXPECT_EQ(larger.later, 0xA5A5A5A5u);
}

// A host built before the counts of every CPU passes the first, smaller
// topology: it gets those fields, counted from every CPU as they are now.
TEST(DetailLibraryStructs, AFirstVersionTopologyGetsItsFieldsCountedFromEveryCpu) {
    tarvix_detail* raptorLake =
        tarvix_detail_load(TARVIX_SOURCE_DIR "/tests/detail/machines/intel_core_i9_13900k_raptorlake_nine_cpus.txt",
                           nullptr, 0);
    ASSERT_NE(raptorLake, nullptr);
    tarvix_topology whole = sized<tarvix_topology>();
    ASSERT_EQ(tarvix_detail_topology(raptorLake, &whole), TARVIX_OK);
    EXPECT_EQ(whole.counted_from_cpus, 1u);
    EXPECT_EQ(whole.cpus_read, 9u);
    tarvix_topology first;
    memset(&first, 0xA5, sizeof first);
    // The first version ended with logical_per_package, so its size is that field's offset plus
    // its four bytes.
    first.size = offsetof(tarvix_topology, logical_per_package) + sizeof(uint32_t);
    ASSERT_EQ(tarvix_detail_topology(raptorLake, &first), TARVIX_OK);
    EXPECT_EQ(first.size, offsetof(tarvix_topology, logical_per_package) + sizeof(uint32_t));
    EXPECT_EQ(first.cores_per_package, whole.cores_per_package);
    // The field lies past the size given, so the fill pattern must survive.
    EXPECT_EQ(first.counted_from_cpus, 0xA5A5A5A5u);

    tarvix_core_type type = sized<tarvix_core_type>();
    for (int index : {-1, tarvix_detail_core_type_count(raptorLake), INT_MAX}) {
        EXPECT_EQ(tarvix_detail_core_type(raptorLake, index, &type), TARVIX_ERROR_ARGUMENT);
    }
    EXPECT_EQ(tarvix_detail_core_type_count(nullptr), 0);
    EXPECT_EQ(tarvix_detail_core_type(nullptr, 0, &type), TARVIX_ERROR_ARGUMENT);
    EXPECT_EQ(tarvix_detail_core_type(raptorLake, 0, nullptr), TARVIX_ERROR_ARGUMENT);
    type.size = sizeof(uint32_t) * 2;
    EXPECT_EQ(tarvix_detail_core_type(raptorLake, 0, &type), TARVIX_ERROR_ARGUMENT);
    tarvix_detail_free(raptorLake);
}

// The C++ layer is the C calls, and frees what it loaded once.
TEST(DetailLibraryCpp, AnswersAsTheCCallsAndOwnsWhatItLoads) {
    const Feature avx2("AVX2");
    const Feature none("avx3");
    EXPECT_TRUE(avx2.known());
    EXPECT_STREQ(avx2.name(), "avx2");
    EXPECT_FALSE(none.known());
    const Detail here = Detail::thisProcessor();
    ASSERT_TRUE(here);
    EXPECT_EQ(here.has(avx2), tarvix_detail_has(tarvix_detail_this(), avx2.number()) == 1);
    EXPECT_FALSE(here.has(none));
    // Reads the count through the wrapper and through the C calls behind detailJson, which have to
    // agree.
    EXPECT_EQ(here.topology().threads_per_core, detailJson(tarvix_detail_this())["topology"]["threadsPerCore"]);

    Detail recorded = Detail::load(TARVIX_DETAIL_PROCESSOR_DIR "/intel_core_i7_8700k_coffeelake.txt");
    ASSERT_TRUE(recorded) << recorded.error();
    EXPECT_TRUE(recorded.has(avx2));
    EXPECT_STREQ(recorded.microarchitecture(), "Skylake");
    ASSERT_EQ(recorded.coreTypeCount(), 1);
    EXPECT_EQ(recorded.coreType(0).type, static_cast<uint32_t>(TARVIX_CORE_UNNAMED));
    EXPECT_EQ(recorded.coreType(0).cores, recorded.topology().cores_per_package);
    EXPECT_STREQ(recorded.signature().vendor, "GenuineIntel");
    // Ownership passes to moved, leaving recorded empty, so the handle is freed once when both go
    // out of scope.
    Detail moved = std::move(recorded);
    EXPECT_FALSE(recorded);
    EXPECT_STREQ(moved.level(), "x86-64-v3");

    // The calls of 1.1, on the Granite Rapids (its fixture's values, the
    // Intel SDM's decoding of its leaves: AVX10.1 at 512 bits, AMX palette 1
    // of 8 tiles, 3000 MHz base on a 100 MHz bus, no SGX).
    const Detail xeon = Detail::load(TARVIX_DETAIL_RECENT_DIR "/intel_xeon_6_granite_rapids.txt");
    ASSERT_TRUE(xeon) << xeon.error();
    EXPECT_STREQ(xeon.codename(), tarvix_detail_codename(xeon.get()));
    EXPECT_STREQ(xeon.brandString(), tarvix_detail_brand_string(xeon.get()));
    EXPECT_EQ((std::vector<uint32_t>{xeon.avx10().version, xeon.avx10().vector_512, xeon.amx().tmul_reported,
                                     xeon.amxPalette(0).tiles, xeon.frequencies().base_mhz,
                                     xeon.frequencies().bus_mhz, xeon.cet().shadow_stack, xeon.sgx().present,
                                     xeon.statePermissions().known, xeon.coreType(0).type}),
              (std::vector<uint32_t>{1, 1, 1, 8, 3000, 100, 1, 0, 0, TARVIX_CORE_PERFORMANCE}));
    EXPECT_EQ(xeon.amxPaletteCount(), 1);
    const tarvix_feature_words words = xeon.featureWords();
    EXPECT_EQ(tarvix_words_has(&words, avx2.number()), 1);

    // A wrapper whose load failed can still be asked: the structs come back with their size set
    // and nothing present, and the message stays available.
    const Detail missing = Detail::load("no/such/dump.txt");
    EXPECT_FALSE(missing);
    EXPECT_EQ(missing.avx10().present, 0u);
    EXPECT_EQ(missing.amxPalette(0).size, sizeof(tarvix_amx_palette));
    EXPECT_EQ(std::string(missing.error()).rfind("no/such/dump.txt: cannot open it: ", 0), 0u);
}

}  // namespace
}  // namespace tarvix::testing
