#include "foreign_machines.h"

#include <stdio.h>

namespace tarvix::needs {

namespace {

struct MachineName {
    uint16_t number;
    const char* name;
};

// The System V gABI's e_machine registry, as glibc's <elf.h> lists it.
constexpr MachineName elfMachines[] = {
    {2, "SPARC"},     {4, "m68k"},    {8, "MIPS"},         {20, "PowerPC"},
    {21, "PowerPC64"}, {22, "s390x"}, {40, "ARM"},         {42, "SuperH"},
    {43, "SPARC64"},  {50, "IA-64"},  {183, "AArch64"},    {243, "RISC-V"},
    {247, "BPF"},     {258, "LoongArch"},
};

// Microsoft's PE format documentation, "Machine Types".
constexpr MachineName peMachines[] = {
    {0x1c0, "ARM"},        {0x1c4, "ARM Thumb-2"}, {0xaa64, "ARM64"},  {0xa641, "ARM64EC"},
    {0x200, "IA-64"},      {0x1f0, "PowerPC"},     {0x166, "MIPS"},    {0x5032, "RISC-V 32"},
    {0x5064, "RISC-V 64"}, {0x6264, "LoongArch64"}, {0xebc, "EFI byte code"},
};

template <size_t count>
std::string shown(const MachineName (&table)[count], uint16_t machine, const char* numberFormat) {
    char number[32];
    snprintf(number, sizeof number, numberFormat, static_cast<unsigned>(machine));
    for (const MachineName& row : table) {
        if (row.number == machine) {
            return std::string(row.name) + ", " + number;
        }
    }
    return number;
}

}  // namespace

std::string elfMachineShown(uint16_t machine) {
    return shown(elfMachines, machine, "machine %u");
}

std::string peMachineShown(uint16_t machine) {
    return shown(peMachines, machine, "machine 0x%x");
}

}  // namespace tarvix::needs
