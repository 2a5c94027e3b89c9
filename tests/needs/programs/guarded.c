/* Built with -O2 alone: AVX2 code that runs only where the processor has it. */
#include <immintrin.h>

volatile int input = 2;

__attribute__((target("avx2"), noinline)) int add_wide(int a, int b) {
    __m256i sum = _mm256_add_epi32(_mm256_set1_epi32(a), _mm256_set1_epi32(b));
    return _mm256_extract_epi32(sum, 0);
}

__attribute__((noinline)) int add_narrow(int a, int b) { return a + b; }

int main(void) {
    const int sum = __builtin_cpu_supports("avx2") ? add_wide(input, input) : add_narrow(input, input);
    return sum == 4 ? 0 : 1;
}
