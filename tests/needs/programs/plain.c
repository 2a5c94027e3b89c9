/* Built with -O2 alone: the x86-64 baseline. */
volatile int input[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

int main(void) {
    int sum = 0;
    for (int i = 0; i < 16; ++i) {
        sum += input[i];
    }
    return sum == 136 ? 0 : 1;
}
