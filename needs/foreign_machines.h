// The architectures other than x86 that ELF and PE headers name, so that
// refusing a file says which one it is for.
#pragma once

#include <stdint.h>

#include <string>

namespace tarvix::needs {

// "AArch64, machine 183" for ELF's e_machine, "ARM64, machine 0xaa64" for
// PE's Machine; the number alone for one the tables lack.
std::string elfMachineShown(uint16_t machine);
std::string peMachineShown(uint16_t machine);

}  // namespace tarvix::needs
