/* Built with -mmovbe: a big-endian load. */
unsigned words[2] = {0x01020304, 0};
volatile int which = 0;

__attribute__((noinline)) unsigned load_big_endian(const unsigned* word) {
    return __builtin_bswap32(*word);
}

int main(void) { return load_big_endian(&words[which]) == 0x04030201 ? 0 : 1; }
