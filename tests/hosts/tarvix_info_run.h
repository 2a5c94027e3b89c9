// tarvix-info run as a process, and its JSON read back as a decode.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "process_runner.h"
#include "support/processor_expectations.h"

namespace tarvix::testing {

ProcessResult runTarvixInfo(const std::vector<std::string>& arguments, const std::string& input = {});

// The record of tarvix-info --json; text fields turned back into the bytes
// whose numbers their code points are. Adds a failure for a field missing.
DecodedRecord recordFromJson(const nlohmann::json& record);

}  // namespace tarvix::testing
