// tarvix-info: this processor, or recorded ones in dumps, as the tarvix
// library's own probe decodes them.
#include <iostream>

#include "info.h"
#include "terminal.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

int main(int argc, char** argv) {
#if defined(_WIN32)
    // Dumps are read as bytes, as files are: their own line ends and no ^Z.
    _setmode(_fileno(stdin), _O_BINARY);
#endif
    std::ios::sync_with_stdio(false);
    const tarvix::info::Console console{std::cout, std::cerr, stdin,
                                        tarvix::info::isTerminal(stderr),
                                        tarvix::info::terminalColumns()};
    return tarvix::info::run(argc, argv, console);
}
