// Whether the program a command runs can see the replay at all: a host
// sees it only by loading libtarvix.so.1 through the dynamic loader.
#pragma once

#include <string>

namespace tarvix::replay {

// Why the program cannot load the replay build ("it is statically linked",
// "it loads no libtarvix.so.1": no library in its DT_NEEDED closure is it,
// and no object there names it for dlopen), for a warning; empty when it
// can, or when that cannot be told (a script, a library not found, a known
// loader such as Python or a shell that runs others).
std::string whyUnseen(const char* command);

}  // namespace tarvix::replay
