// Whether a host's own library search path comes before LD_LIBRARY_PATH.
#pragma once

namespace tarvix::replay {

// True when the program a command runs (found on PATH as execvp finds it) is
// an ELF file of this program's class whose dynamic section has DT_RPATH and
// no DT_RUNPATH: the loader searches those folders before LD_LIBRARY_PATH,
// for the program and every library it loads, and may find the installed
// library there. False for anything else, scripts and unreadable files too.
bool searchesItsOwnPathFirst(const char* command);

}  // namespace tarvix::replay
