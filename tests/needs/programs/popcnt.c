/* Built with -mpopcnt: one population count; also built for i386. */
volatile unsigned input = 0xf0f0;

__attribute__((noinline)) int count_bits(unsigned word) { return __builtin_popcount(word); }

int main(void) { return count_bits(input) == 8 ? 0 : 1; }
