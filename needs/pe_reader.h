// PE32 (i386) and PE32+ (x86-64) images, .exe and .dll, as Microsoft's PE
// format documentation lays them out.
#pragma once

#include "binary.h"

namespace tarvix::needs {

bool isPe(const Bytes& bytes);
bool readPe(const Bytes& bytes, Binary& binary, std::string& problem);
std::vector<std::string> peExportsAt(const Bytes& bytes, const PeExports& exports,
                                     const std::vector<Location>& locations);

}  // namespace tarvix::needs
