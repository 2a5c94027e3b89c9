// The functions an ELF file's .eh_frame describes: the address range of
// each FDE, as the System V x86-64 psABI (section 4.2.4) and the LSB's
// "Exception Frames" lay the records out.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "binary.h"

namespace tarvix::needs {

// Appends each FDE's range. False, with the reason, when the section's
// records do not hold together.
bool readFdeRanges(const Bytes& bytes, const ElfSection& ehFrame, bool wide,
                   std::vector<AddressRange>& ranges, std::string& problem);

}  // namespace tarvix::needs
