#include "terminal.h"

#include <stdlib.h>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace tarvix::info {

namespace {
constexpr int defaultColumns = 80;
constexpr int fewestColumns = 20;
}  // namespace

bool isTerminal(FILE* stream) {
#if defined(_WIN32)
    return _isatty(_fileno(stream)) != 0;
#else
    return isatty(fileno(stream)) != 0;
#endif
}

int terminalColumns() {
    int columns = 0;
    if (isTerminal(stdout)) {
#if defined(_WIN32)
        CONSOLE_SCREEN_BUFFER_INFO screen;
        if (GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &screen)) {
            columns = screen.srWindow.Right - screen.srWindow.Left + 1;
        }
#else
        winsize size{};
        if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0) {
            columns = size.ws_col;
        }
#endif
    }
    if (columns <= 0) {
        const char* fromEnvironment = getenv("COLUMNS");
        columns = fromEnvironment != nullptr ? atoi(fromEnvironment) : 0;
    }
    if (columns <= 0) {
        return defaultColumns;
    }
    return columns < fewestColumns ? fewestColumns : columns;
}

}  // namespace tarvix::info
