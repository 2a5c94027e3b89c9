/* Built with -msha: two SHA-256 rounds. */
#include <immintrin.h>

volatile int input = 1;

__attribute__((noinline)) int two_rounds(int word) {
    __m128i v = _mm_set1_epi32(word);
    return _mm_cvtsi128_si32(_mm_sha256rnds2_epu32(v, v, v));
}

int main(void) { return two_rounds(input) == two_rounds(input) ? 0 : 1; }
