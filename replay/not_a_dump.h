// Files that are taken for a dump but hold no leaves, told by one of their
// lines, and what to run instead.
#pragma once

namespace tarvix::replay {

enum class LookAlike { none, cpuidReport, processorInformation };

// What a line says its file is.
LookAlike lookAlikeOf(const char* line);

// What such a file is, as a message names it ("cpuid's decoded report").
const char* nameOf(LookAlike file);

}  // namespace tarvix::replay
