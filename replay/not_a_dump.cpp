#include "not_a_dump.h"

#include "line_text.h"

namespace tarvix::replay {

// The vendor's line tells them apart and comes near the top of both:
//   cpuid without -r:  vendor_id = "GenuineIntel"
//   /proc/cpuinfo:     vendor_id<TAB>: GenuineIntel
LookAlike lookAlikeOf(const char* line) {
    WordReader reader(skipBlanks(line));
    if (!reader.take("vendor_id")) {
        return LookAlike::none;
    }
    reader.skipBlanks();
    if (reader.take("= \"")) {
        return LookAlike::cpuidReport;
    }
    return reader.take(":") ? LookAlike::processorInformation : LookAlike::none;
}

const char* nameOf(LookAlike file) {
    return file == LookAlike::cpuidReport ? "cpuid's decoded report" : "/proc/cpuinfo";
}

}  // namespace tarvix::replay
