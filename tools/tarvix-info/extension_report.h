// The detail's answers about the recent extensions and the operating
// system's part in them, readable and as JSON: the register states and the
// features they leave unusable, the codename, AVX10, AMX, the stated
// frequencies, SGX and CET.
#pragma once

#include <nlohmann/json.hpp>
#include <ostream>

#include "detail.h"

namespace tarvix::info {

// Their fields after the microarchitecture's.
void writeExtensionReport(std::ostream& output, const detail::Detail& detail, int columns);

// Their keys in the "detail" object, in order.
void addExtensionJson(nlohmann::ordered_json& object, const detail::Detail& detail);

}  // namespace tarvix::info
