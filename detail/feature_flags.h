// Which of the catalogue's bits a processor sets, with each vendor's meaning.
#pragma once

#include "catalogue.h"
#include "recorded_processor.h"

namespace tarvix::detail {

// "EAX" to "EDX".
const char* registerName(Register name);

// The features whose bits the processor sets, for its vendor's meaning of
// each bit, read within the limits the processor reports.
features::FeatureSet decodeFeatures(const replay::RecordedProcessor& processor, Vendor vendor);

}  // namespace tarvix::detail
