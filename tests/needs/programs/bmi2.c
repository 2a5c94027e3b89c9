/* Built with -mbmi2: one parallel bit deposit. */
#include <immintrin.h>

volatile unsigned long long input = 0xff;

__attribute__((noinline)) unsigned long long deposit(unsigned long long bits) {
    return _pdep_u64(bits, 0xf0f0);
}

int main(void) { return deposit(input) == 0xf0f0 ? 0 : 1; }
