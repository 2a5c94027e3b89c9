#include "microarchitecture.h"

#include "core_types.h"
#include "leaves.h"
#include "microarchitecture_table.h"

namespace tarvix::detail {

namespace {

using namespace cores;

template <size_t size>
const Core* coreOf(const Core (&table)[size], Vendor vendor, const ProcessorSignature& signature) {
    for (const Core& core : table) {
        if (core.vendor == vendor && core.family == signature.family &&
            core.firstModel <= signature.model && signature.model <= core.lastModel &&
            core.firstStepping <= signature.stepping && signature.stepping <= core.lastStepping) {
            return &core;
        }
    }
    return nullptr;
}

const Core* findCore(Vendor vendor, const ProcessorSignature& signature) {
    switch (vendor) {
        case Vendor::intel:
            return coreOf(intelCores, vendor, signature);
        case Vendor::amd:
        case Vendor::hygon:
            return coreOf(amdCores, vendor, signature);
        default:
            return coreOf(otherCores, vendor, signature);
    }
}

// Which of a hybrid's cores ran the recording; null when its leaves do not
// say, as no core's name is then known.
const char* hybridCore(const RecordedProcessor& processor, Vendor vendor, const Core& core) {
    uint32_t nativeModel = 0;
    switch (coreTypeOf(processor, vendor, nativeModel)) {
        case CoreType::efficient:
            return core.smallCore;
        case CoreType::performance:
            return core.name;
        case CoreType::unnamed:
            break;
    }
    return nullptr;
}

}  // namespace

const char* decodeMicroarchitecture(const RecordedProcessor& processor, Vendor vendor,
                                    const ProcessorSignature& signature) {
    const Core* core = findCore(vendor, signature);
    if (core == nullptr) {
        return nullptr;
    }
    return core->smallCore != nullptr ? hybridCore(processor, vendor, *core) : core->name;
}

const char* decodeCodename(Vendor vendor, const ProcessorSignature& signature) {
    const Core* core = findCore(vendor, signature);
    return core != nullptr ? core->codename : nullptr;
}

}  // namespace tarvix::detail
