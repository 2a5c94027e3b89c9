/* Built with -O2 alone: calls the assembly through a pointer set at run time. */
int add_wide_asm(int a, int b);

volatile int input = 2;
int (*volatile chosen)(int, int);

int main(void) {
    chosen = add_wide_asm;
    return chosen(input, input) == 4 ? 0 : 1;
}
