#include "cpu_place.h"

#include "apic_topology.h"
#include "core_types.h"

namespace tarvix::detail {

CpuPlace placeOf(const replay::RecordedProcessor& processor, Vendor vendor,
                 const ProcessorSignature& signature, ApicLayout& layout) {
    CpuPlace place{};
    layout = ApicLayout{};
    place.hasApicId = apicIdentity(processor, vendor, signature, place.apicId, layout);
    place.coreType = coreTypeOf(processor, vendor, place.nativeModel);
    return place;
}

bool sameLayout(const ApicLayout& first, const ApicLayout& other) {
    return first.coreShift == other.coreShift && first.packageShift == other.packageShift;
}

}  // namespace tarvix::detail
