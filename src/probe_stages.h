// The stages of one probe, in the order getCPUInfo (probe_driver.cpp) runs
// them: read the leaves through the seam, decode them with pure functions,
// write the record and the list, measure the clock. Only the driver writes
// ProcInfo; only capability_list.cpp touches the list.
#pragma once

#include <stdint.h>

#include "capability_names.h"
#include "platform/platform.h"
#include "processor_signature.h"
#include "register_text.h"
#include "tarvix.h"

namespace tarvix {

using platform::CpuidLeaf;

// library_state.cpp: clears the per-probe fields of the record, forgets the
// list and marks the library started.
void resetState();

// capability_list.cpp
// Empties the list without releasing its entries.
void forgetCaps();
// Releases every entry and empties the list.
void releaseCaps();
// Appends the entries in order, numbered on from numCaps, at the tail of the
// list as it is now (a host may have cut or rewritten it); an entry the heap
// has no memory for is left out.
void appendCaps(const FoundCapabilities& found);

// leaf_reading.cpp: the leaves one probe asks for, in the order it asks.
// Without the identification instruction every leaf reads as zeros and
// nothing is asked; a highest extended leaf with the top bit clear means no
// extended leaves, and a highest leaf of 0 no leaf 1.
struct ProbedLeaves {
    CpuidLeaf leaf0;
    CpuidLeaf extendedLimit;  // leaf 0x80000000
    bool hasExtendedFeatures;
    CpuidLeaf extendedFeatures;  // leaf 0x80000001
    bool hasBrandString;
    CpuidLeaf brandString[3];  // leaves 0x80000002-4
    bool hasLeaf1;
    CpuidLeaf leaf1;
};
ProbedLeaves readLeaves();

// identification.cpp: pure decoders of those leaves' text and vendor (the
// vendor's text in register_text.h).
struct BrandText {
    char text[49];
};
BrandText decodeBrandString(const CpuidLeaf (&leaves)[3]);
// The display name inside a brand string: past its leading blanks.
const char* displayNameIn(const char* brandString);
// Intel's name for a processor without a brand string, by leaf 1's brand
// index and the signature; null when there is none.
const char* intelFallbackName(uint32_t leaf1Ebx, const ProcessorSignature& signature);
// Which vendors' names the vendor text contains; each vendor rule asks its own.
struct VendorMarks {
    bool intel;
    bool amd;
    bool cyrix;
    bool centaur;
};
VendorMarks classifyVendor(const char* vendor);

// feature_scan.cpp: the vendor extras word of featureWords (family 5 memory
// type registers), and the named bits of every word in the table's order.
uint32_t vendorExtras(const VendorMarks& vendor, const ProcessorSignature& signature);
FoundCapabilities scanFeatures(const FeatureWords& words);

// clock_rate.cpp: time-stamp counter ticks over a one-second sleep, and the
// rate in MHz they give (0 when the counter or clock went backwards or
// stood still). Only measured when leaf 1 reports a counter.
struct ClockInterval {
    int64_t ticks;
    int64_t microseconds;
};
ClockInterval measureClockInterval();
double clockRateMhz(const ClockInterval& interval);

}  // namespace tarvix
