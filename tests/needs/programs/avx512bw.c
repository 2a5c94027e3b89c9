/* Built with -mavx512bw: one 512-bit byte add. */
#include <immintrin.h>

volatile char input = 2;

__attribute__((noinline)) char add_bytes(char a, char b) {
    __m512i sum = _mm512_add_epi8(_mm512_set1_epi8(a), _mm512_set1_epi8(b));
    char lanes[64];
    _mm512_storeu_si512(lanes, sum);
    return lanes[63];
}

int main(void) { return add_bytes(input, input) == 4 ? 0 : 1; }
