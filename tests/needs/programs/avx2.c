/* Built with -mavx2: one 256-bit integer add. */
#include <immintrin.h>

volatile int input = 2;

__attribute__((noinline)) int add_eight(int a, int b) {
    __m256i sum = _mm256_add_epi32(_mm256_set1_epi32(a), _mm256_set1_epi32(b));
    return _mm256_extract_epi32(sum, 7);
}

int main(void) { return add_eight(input, input) == 4 ? 0 : 1; }
