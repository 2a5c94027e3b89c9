// Whether the program a command runs can see the replay at all: a host
// sees it only by loading libtarvix.so.1 or libtarvix-detail.so.1 through
// the dynamic loader.
#pragma once

#include <string>

namespace tarvix::replay {

// Why the program cannot load a replay build ("it is statically linked",
// "it loads neither libtarvix.so.1 nor libtarvix-detail.so.1": no library in
// its DT_NEEDED closure is one, and no object there names one for dlopen), for a warning; empty when it
// can, or when that cannot be told (a script, a library not found, a known
// loader such as Python or a shell that runs others).
std::string whyUnseen(const char* command);

}  // namespace tarvix::replay
