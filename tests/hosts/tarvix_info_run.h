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

// The lines of a text, without the CR that a Windows build writes before LF.
std::vector<std::string> lines(const std::string& text);

// The JSON lines of a run that succeeded, and its one JSON line (a failure
// unless it succeeded with exactly one).
std::vector<nlohmann::json> jsonLinesOf(const ProcessResult& run);
nlohmann::json jsonOf(const ProcessResult& run);
// The one JSON object a run printed, whatever its exit status.
nlohmann::json objectOf(const ProcessResult& run);

// The decode: everything but the source and the clock.
nlohmann::json decodeOf(nlohmann::json record);

}  // namespace tarvix::testing
