#include "feature_flags.h"

namespace tarvix::detail {

std::vector<std::string> decodeFeatures(const RecordedProcessor&) {
    return {};
}

}  // namespace tarvix::detail
