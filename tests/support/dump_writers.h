// A recorded processor's leaves as other tools write them, each with headers,
// other sub-leaves (ones that must not count) and a second processor: Debian's
// cpuid -r, libcpuid's cpuid_tool --save, x86info -r and Intel SDE's input.
#pragma once

#include <string>

#include "recorded_processor.h"

namespace tarvix::testing {

std::string rawCpuidDump(const replay::RecordedProcessor& processor);
std::string libcpuidDump(const replay::RecordedProcessor& processor);
std::string x86infoDump(const replay::RecordedProcessor& processor);
std::string sdeDump(const replay::RecordedProcessor& processor);

}  // namespace tarvix::testing
