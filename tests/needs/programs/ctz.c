/* Built with -O2 -mtune=generic: __builtin_ctz becomes rep bsf, TZCNT's
   encoding, which processors without BMI1 run as BSF. */
volatile unsigned input = 8;
volatile int trailing;

int main(void) {
    trailing = __builtin_ctz(input);
    return trailing == 3 ? 0 : 1;
}
