/*
 * A host that picks one of three builds of a small kernel (the sum of
 * squares of an array of floats) by what the detail library says this
 * processor can run: AVX2 with FMA, SSE2, or plain C. It prints the path it
 * took and the sum, which every path must agree on:
 *
 *   path avx2
 *   sum 2870.000
 *
 * Linked against libtarvix-detail.so.1 (tarvix-detail.dll), so that under
 * tarvix-replay it sees a recorded processor and takes that one's path.
 */
#include <stdio.h>

#include "tarvix/detail.h"

#if defined(__GNUC__) || defined(__clang__)
#include <immintrin.h>
#define TARVIX_TARGET(features) __attribute__((target(features)))
#else
#error "the example's kernels need GCC or Clang for their target attributes"
#endif

enum { count = 20 };

static float plainSum(const float* values, int length) {
    float sum = 0.0f;
    for (int at = 0; at < length; ++at) {
        sum += values[at] * values[at];
    }
    return sum;
}

TARVIX_TARGET("sse2") static float sse2Sum(const float* values, int length) {
    __m128 sums = _mm_setzero_ps();
    int at = 0;
    for (; at + 4 <= length; at += 4) {
        const __m128 four = _mm_loadu_ps(values + at);
        sums = _mm_add_ps(sums, _mm_mul_ps(four, four));
    }
    float lanes[4];
    _mm_storeu_ps(lanes, sums);
    return lanes[0] + lanes[1] + lanes[2] + lanes[3] + plainSum(values + at, length - at);
}

TARVIX_TARGET("avx2,fma") static float avx2Sum(const float* values, int length) {
    __m256 sums = _mm256_setzero_ps();
    int at = 0;
    for (; at + 8 <= length; at += 8) {
        const __m256 eight = _mm256_loadu_ps(values + at);
        sums = _mm256_fmadd_ps(eight, eight, sums);
    }
    float lanes[8];
    _mm256_storeu_ps(lanes, sums);
    float sum = 0.0f;
    for (int lane = 0; lane < 8; ++lane) {
        sum += lanes[lane];
    }
    return sum + plainSum(values + at, length - at);
}

int main(void) {
    /* Looked up once by name: the numbers are the library's. */
    const tarvix_detail* here = tarvix_detail_this();
    const int avx2 = tarvix_detail_has(here, tarvix_feature_from_name("avx2")) &&
                     tarvix_detail_has(here, tarvix_feature_from_name("fma"));
    const int sse2 = tarvix_detail_has(here, tarvix_feature_from_name("sse2"));
    float values[count];
    for (int at = 0; at < count; ++at) {
        values[at] = (float)at;
    }
    const char* path = avx2 ? "avx2" : sse2 ? "sse2" : "plain";
    const float sum = avx2 ? avx2Sum(values, count) : sse2 ? sse2Sum(values, count) : plainSum(values, count);
    printf("path %s\nsum %.3f\n", path, sum);
    return sum == plainSum(values, count) ? 0 : 1;
}
