/* The detail library's public header as hosts compile it: C99, pedantic,
 * warnings as errors (with tarvix_header_c99). */
#include "tarvix/detail.h"

size_t tarvix_detail_header_struct_sizes(void);

size_t tarvix_detail_header_struct_sizes(void) {
    return sizeof(tarvix_signature) + sizeof(tarvix_os_state) + sizeof(tarvix_hypervisor) +
           sizeof(tarvix_cache) + sizeof(tarvix_topology) + sizeof(tarvix_leaf) +
           sizeof(tarvix_feature_words) + sizeof(tarvix_avx10) + sizeof(tarvix_amx) +
           sizeof(tarvix_amx_palette) + sizeof(tarvix_state_permissions) +
           sizeof(tarvix_frequencies) + sizeof(tarvix_sgx) + sizeof(tarvix_cet) +
           sizeof(tarvix_core_type);
}

/* The inline tests compile as C99 in a host. */
int tarvix_detail_header_words_has(const tarvix_feature_words* words, int feature);

int tarvix_detail_header_words_has(const tarvix_feature_words* words, int feature) {
    return tarvix_words_has(words, feature) + tarvix_words_has_cpu(words, feature);
}
