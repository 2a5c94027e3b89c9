/* Built with -O2 alone, against libpicked.so, found beside it ($ORIGIN). */
extern int picked_add(int a, int b);

volatile int input = 2;

int main(void) { return picked_add(input, input) == 4 ? 0 : 1; }
