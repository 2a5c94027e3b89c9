/* Built with -mavx512f: one 512-bit integer add. */
#include <immintrin.h>

volatile int input = 2;

__attribute__((noinline)) int add_sixteen(int a, int b) {
    __m512i sum = _mm512_add_epi32(_mm512_set1_epi32(a), _mm512_set1_epi32(b));
    return _mm512_reduce_add_epi32(sum);
}

int main(void) { return add_sixteen(input, input) == 64 ? 0 : 1; }
