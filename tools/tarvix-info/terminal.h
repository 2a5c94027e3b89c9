// What tarvix-info asks of the terminal it may be writing to.
#pragma once

#include <stdio.h>

namespace tarvix::info {

bool isTerminal(FILE* stream);

// The width of standard output's terminal; otherwise COLUMNS, or 80.
int terminalColumns();

}  // namespace tarvix::info
