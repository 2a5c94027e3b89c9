// tarvix-info --save: the processor's leaves in the dump format it reads.
#pragma once

#include <ostream>

namespace tarvix::info {

// Every standard leaf up to the highest and every extended leaf up to the
// highest, sub-leaf 0, one "CPUID 00000001: EAX-EBX-ECX-EDX" line each, as
// the installed seam answers them (this processor or a loaded dump). A
// limit beyond the leaves a dump keeps is capped, with a note to messages.
void writeLeafDump(std::ostream& output, std::ostream& messages);

}  // namespace tarvix::info
