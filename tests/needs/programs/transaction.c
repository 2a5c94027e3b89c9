/* Built with -O2 alone: an RTM transaction where the processor has RTM, a
   lock elsewhere, as software must choose (no processor QEMU models has it). */
#include <immintrin.h>

volatile int counter;

__attribute__((target("rtm"), noinline)) static int add_in_transaction(void) {
    if (_xbegin() == _XBEGIN_STARTED) {
        counter += 1;
        _xend();
        return 1;
    }
    return 0;
}

int main(void) {
    if (!(__builtin_cpu_supports("rtm") && add_in_transaction())) {
        __atomic_add_fetch(&counter, 1, __ATOMIC_SEQ_CST);
    }
    return counter == 1 ? 0 : 1;
}
