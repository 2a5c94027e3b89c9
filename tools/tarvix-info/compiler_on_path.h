// The one door to the compilers of this machine: which compiler a command on
// PATH is, and its version, read from the macros it predefines.
#pragma once

#include <optional>

#include "compiler.h"

namespace tarvix::info {

// GCC or Clang and its version for "cc", "gcc" or "clang"; nothing when
// the command is not on PATH or is neither.
std::optional<Compiler> compilerOnPath(const char* command);

// The compiler the command line names, with its version as given or read
// from its command on PATH; unnamed, the first of cc, gcc and clang on PATH.
// With none found, the newest version the tables cover, marked assumed.
Compiler compilerFor(std::optional<CompilerKind> kind, std::optional<CompilerVersion> version);

}  // namespace tarvix::info
