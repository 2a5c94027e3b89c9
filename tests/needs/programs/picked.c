/* A shared library built with -O2 alone: picked_add is an IFUNC whose
   resolver returns an AVX2 variant where the processor has AVX2. */
#include <immintrin.h>

__attribute__((target("avx2"), noinline)) static int add_wide(int a, int b) {
    __m256i sum = _mm256_add_epi32(_mm256_set1_epi32(a), _mm256_set1_epi32(b));
    return _mm256_extract_epi32(sum, 0);
}

__attribute__((noinline)) static int add_narrow(int a, int b) { return a + b; }

static int (*pick_add(void))(int, int) {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? add_wide : add_narrow;
}

int picked_add(int a, int b) __attribute__((ifunc("pick_add")));
