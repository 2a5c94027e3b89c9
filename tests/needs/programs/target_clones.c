/* Built with -O3: GCC's target_clones makes an AVX-512 clone and a default
   one, and a resolver that picks one when the program is loaded. */
volatile int count = 64;
int values[64];

__attribute__((target_clones("avx512f", "default"), noinline)) int sum_tripled(const int* from, int n) {
    int sum = 0;
    for (int i = 0; i < n; ++i) {
        sum += from[i] * 3;
    }
    return sum;
}

int main(void) {
    for (int i = 0; i < 64; ++i) {
        values[i] = i;
    }
    return sum_tripled(values, count) == 3 * 2016 ? 0 : 1;
}
