/* Built with -maes: one AES round. */
#include <immintrin.h>

volatile int input = 0;

__attribute__((noinline)) int one_round(int key) {
    __m128i state = _mm_aesenc_si128(_mm_set1_epi32(key), _mm_set1_epi32(key));
    return _mm_cvtsi128_si32(state);
}

int main(void) { return one_round(input) == one_round(input) ? 0 : 1; }
