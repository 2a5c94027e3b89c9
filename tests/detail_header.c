/* The detail library's public header as hosts compile it: C99, pedantic,
 * warnings as errors (with tarvix_header_c99). */
#include "tarvix/detail.h"

size_t tarvix_detail_header_struct_sizes(void);

size_t tarvix_detail_header_struct_sizes(void) {
    return sizeof(tarvix_signature) + sizeof(tarvix_os_state) + sizeof(tarvix_hypervisor) +
           sizeof(tarvix_cache) + sizeof(tarvix_topology) + sizeof(tarvix_leaf);
}
