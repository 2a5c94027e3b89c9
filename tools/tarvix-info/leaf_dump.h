// tarvix-info --save: the processor's leaves in the dump format it reads.
#pragma once

#include <ostream>

#include "recorded_processor.h"
#include "recorded_processors.h"

namespace tarvix::info {

// Every standard leaf up to the highest and every extended leaf up to the
// highest, one "CPUID 00000001: EAX-EBX-ECX-EDX" line each (zeros for one the
// leaves lack, as the processor answers a leaf it has no data for); a leaf
// with sub-leaves beyond 0 one line per sub-leaf, each tagged "[SL nn]";
// then the hypervisor and Centaur leaves the recording holds. A limit beyond
// the leaves a recording keeps is capped, with a note to messages.
void writeLeafDump(std::ostream& output, std::ostream& messages,
                   const replay::RecordedProcessor& leaves);

// Every CPU's leaves so, each after its section header (cpu_sections.h)
// and with a blank line after it; one CPU alone without a header, as
// writeLeafDump writes it. Notes of capped limits are the first CPU's only.
void writeCpuDumps(std::ostream& output, std::ostream& messages,
                   const replay::RecordedProcessors& cpus);

}  // namespace tarvix::info
