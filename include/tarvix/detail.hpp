// tarvix detail for C++: the C interface of tarvix/detail.h in a few
// header-only classes, with no exceptions. It adds nothing to the library:
// every call is the C function of the same name.
//
//   const tarvix::Detail here = tarvix::Detail::thisProcessor();
//   static const tarvix::Feature avx2("avx2");   // looked up once
//   if (here.has(avx2)) { ... }
//   tarvix::Detail recorded = tarvix::Detail::load("dump.txt");
//   if (!recorded) { puts(recorded.error()); }
#ifndef TARVIX_DETAIL_HPP
#define TARVIX_DETAIL_HPP

#include <stddef.h>

#include "tarvix/detail.h"

namespace tarvix {

// A feature by its number, looked up once from a name or alias in any case;
// one the library does not know is -1, which no processor has.
class Feature {
public:
    explicit Feature(const char* name) : number_(tarvix_feature_from_name(name)) {}
    bool known() const { return number_ >= 0; }
    int number() const { return number_; }
    const char* name() const { return tarvix_feature_name(number_); }

private:
    int number_;
};

// This processor, or a loaded dump that it frees when it goes. Moves, and
// does not copy.
class Detail {
public:
    // This processor, read on the first use; empty when it cannot be read.
    static Detail thisProcessor() { return Detail(tarvix_detail_this(), nullptr); }

    // A dump's first processor; empty on error, with the reason in error().
    static Detail load(const char* path) {
        Detail loaded(nullptr, nullptr);
        tarvix_detail_read_file(path, &loaded.owned_, loaded.error_, sizeof loaded.error_);
        loaded.detail_ = loaded.owned_;
        return loaded;
    }

    Detail(Detail&& other) noexcept : detail_(other.detail_), owned_(other.owned_) {
        copyError(other.error_);
        other.detail_ = nullptr;
        other.owned_ = nullptr;
    }
    Detail& operator=(Detail&& other) noexcept {
        if (this != &other) {
            tarvix_detail_free(owned_);
            detail_ = other.detail_;
            owned_ = other.owned_;
            copyError(other.error_);
            other.detail_ = nullptr;
            other.owned_ = nullptr;
        }
        return *this;
    }
    Detail(const Detail&) = delete;
    Detail& operator=(const Detail&) = delete;
    ~Detail() { tarvix_detail_free(owned_); }

    explicit operator bool() const { return detail_ != nullptr; }
    // Why a load failed ("FILE:LINE: what"); empty otherwise.
    const char* error() const { return error_; }
    const tarvix_detail* get() const { return detail_; }

    bool has(const Feature& feature) const { return tarvix_detail_has(detail_, feature.number()) == 1; }
    bool hasCpu(const Feature& feature) const {
        return tarvix_detail_has_cpu(detail_, feature.number()) == 1;
    }
    // Null when there is none, as the C calls say.
    const char* level() const { return tarvix_detail_level(detail_); }
    const char* microarchitecture() const { return tarvix_detail_microarchitecture(detail_); }

    tarvix_signature signature() const { return filled<tarvix_signature>(tarvix_detail_signature); }
    tarvix_os_state osState() const { return filled<tarvix_os_state>(tarvix_detail_os_state); }
    tarvix_topology topology() const { return filled<tarvix_topology>(tarvix_detail_topology); }
    int cacheCount() const { return tarvix_detail_cache_count(detail_); }
    tarvix_cache cache(int index) const { return filledAt<tarvix_cache>(tarvix_detail_cache, index); }
    int hypervisorCount() const { return tarvix_detail_hypervisor_count(detail_); }
    tarvix_hypervisor hypervisor(int index) const {
        return filledAt<tarvix_hypervisor>(tarvix_detail_hypervisor, index);
    }
    // Counted from every CPU, as topology() is.
    int coreTypeCount() const { return tarvix_detail_core_type_count(detail_); }
    tarvix_core_type coreType(int index) const {
        return filledAt<tarvix_core_type>(tarvix_detail_core_type, index);
    }
    // One kind of core's caches, over its CPUs alone.
    int coreTypeCacheCount(int type) const { return tarvix_detail_core_type_cache_count(detail_, type); }
    tarvix_cache coreTypeCache(int type, int index) const {
        tarvix_cache out{};
        out.size = sizeof out;
        tarvix_detail_core_type_cache(detail_, type, index, &out);
        return out;
    }

    // Since 1.1. For has() in a hot loop: tarvix_words_has(&words, feature).
    tarvix_feature_words featureWords() const {
        return filled<tarvix_feature_words>(tarvix_detail_feature_words);
    }
    const char* codename() const { return tarvix_detail_codename(detail_); }
    const char* brandString() const { return tarvix_detail_brand_string(detail_); }
    tarvix_avx10 avx10() const { return filled<tarvix_avx10>(tarvix_detail_avx10); }
    tarvix_amx amx() const { return filled<tarvix_amx>(tarvix_detail_amx); }
    int amxPaletteCount() const { return tarvix_detail_amx_palette_count(detail_); }
    tarvix_amx_palette amxPalette(int index) const {
        return filledAt<tarvix_amx_palette>(tarvix_detail_amx_palette, index);
    }
    tarvix_state_permissions statePermissions() const {
        return filled<tarvix_state_permissions>(tarvix_detail_state_permissions);
    }
    tarvix_frequencies frequencies() const { return filled<tarvix_frequencies>(tarvix_detail_frequencies); }
    tarvix_sgx sgx() const { return filled<tarvix_sgx>(tarvix_detail_sgx); }
    tarvix_cet cet() const { return filled<tarvix_cet>(tarvix_detail_cet); }

private:
    Detail(const tarvix_detail* detail, tarvix_detail* owned) : detail_(detail), owned_(owned) {
        error_[0] = '\0';
    }
    void copyError(const char* from) {
        size_t at = 0;
        for (; at + 1 < sizeof error_ && from[at] != '\0'; ++at) {
            error_[at] = from[at];
        }
        error_[at] = '\0';
    }
    // The struct as the call fills it; zeros (size kept) when it cannot.
    template <typename Struct>
    Struct filled(int (*fill)(const tarvix_detail*, Struct*)) const {
        Struct out{};
        out.size = sizeof out;
        fill(detail_, &out);
        return out;
    }
    template <typename Struct>
    Struct filledAt(int (*fill)(const tarvix_detail*, int, Struct*), int index) const {
        Struct out{};
        out.size = sizeof out;
        fill(detail_, index, &out);
        return out;
    }

    const tarvix_detail* detail_;
    tarvix_detail* owned_;
    char error_[512];
};

}  // namespace tarvix

#endif  // TARVIX_DETAIL_HPP
