// Names for the feature bits of leaves 1 and 0x80000001, and the family 5
// vendor extras.
#include <string.h>

#include "capability_names.h"
#include "probe_stages.h"

namespace tarvix {

namespace {

void scanFlagTable(const FlagName* table, uint32_t word) {
    for (const FlagName* row = table; row->bit >= 0; ++row) {
        if ((word & (1u << row->bit)) != 0) {
            addCap(row->bit, row->name);
        }
    }
}

bool vendorIs(const char* vendorPart) {
    return strstr(ProcInfo.vendor, vendorPart) != nullptr;
}

// Memory-type registers of family 5 processors, each vendor's own kind.
void addVendorExtras() {
    if (ProcInfo.family != 5) {
        return;
    }
    const uint32_t model = ProcInfo.model;
    if (vendorIs("AMD") && (model > 8 || (model == 8 && ProcInfo.stepping > 7))) {
        addCap(0, k6MtrrName);
    }
    if (vendorIs("Cyrix") && model <= 3) {
        addCap(0, cyrixArrName);
    }
    if (vendorIs("Centaur")) {
        addCap(0, centaurMcrName);
    }
}

}  // namespace

void scanFeatures(uint32_t leaf1Edx, uint32_t leaf1Ecx) {
    beginAppending();
    scanFlagTable(stdEdxFlags, leaf1Edx);
    scanFlagTable(stdEcxFlags, leaf1Ecx);
    addVendorExtras();
    scanFlagTable(extEdxFlags, ProcInfo.extFeaturesEdx);
    scanFlagTable(extEcxFlags, ProcInfo.extFeaturesEcx);
}

}  // namespace tarvix
