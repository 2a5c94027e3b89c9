/* Loops a compiler vectorizes with whatever -march and -m options it is
   given: --baseline's option lines are judged by running what they build. */
#include <stdint.h>

static float values[4096];
static uint32_t words[4096];

int main(int argc, char** argv) {
    (void)argv;
    for (int i = 0; i < 4096; ++i) {
        values[i] = (float)(i + argc) * 0.5f;
        words[i] = (uint32_t)(i + argc) * 2654435761u;
    }
    float sum = 0.0f;
    uint32_t bits = 0;
    for (int i = 0; i < 4096; ++i) {
        sum += values[i] * values[i];
        bits += (uint32_t)__builtin_popcount(words[i]) ^ (words[i] >> 3);
    }
    return sum > 0.0f && bits != 0 ? 0 : 1;
}
