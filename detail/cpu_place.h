// Where one CPU of several sits, from its own leaves: the step every count
// over several CPUs (tarvix-info's survey, the detail library's) starts with.
#pragma once

#include "cpu_places.h"
#include "leaves.h"
#include "recorded_processor.h"

namespace tarvix::detail {

// Its APIC ID and the layout of its fields (hasApicId false when no leaf
// gives one), its core type and Intel's native model ID.
CpuPlace placeOf(const replay::RecordedProcessor& processor, Vendor vendor,
                 const ProcessorSignature& signature, ApicLayout& layout);

// Whether two CPUs' leaves lay their APIC IDs out alike: only CPUs of one
// layout are counted together.
bool sameLayout(const ApicLayout& first, const ApicLayout& other);

}  // namespace tarvix::detail
