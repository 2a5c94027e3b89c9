// The stages of one probe, in the order getCPUInfo runs them.
#pragma once

#include <stdint.h>

#include "tarvix.h"

namespace tarvix {

// library_state.cpp: clears the per-probe state and marks the library started.
void resetState();

// capability_list.cpp: appends one entry; when the heap has no memory for it,
// that capability is left out.
void addCap(int32_t bit, const char* name);
// Releases every entry and empties the list.
void releaseCaps();
// Starts a run of appends: the first finds the tail from the head, the rest
// go on from the entry before them.
void beginAppending();

// identification_probe.cpp: without the identification instruction every
// leaf reads as zeros, so the probe ends with an empty vendor and leaf limit 0.
void probeIdentity();

// The feature words of leaf 1, for the scan and the clock.
struct Leaf1Registers {
    uint32_t ecx;
    uint32_t edx;
};
// Only called when leaf 0 reports a highest leaf other than 0.
Leaf1Registers decodeSignature();

// feature_scan.cpp
void scanFeatures(uint32_t leaf1Edx, uint32_t leaf1Ecx);

// clock_rate.cpp: only called when leaf 1 reports a time-stamp counter.
void measureClockRate();

}  // namespace tarvix
