/* A statically linked program: tarvix-replay warns that it cannot see the
   replay, then runs it. */
int main(void) {
    return 0;
}
