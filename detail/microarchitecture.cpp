#include "microarchitecture.h"

namespace tarvix::detail {

const char* decodeMicroarchitecture(const RecordedProcessor&) {
    return nullptr;
}

}  // namespace tarvix::detail
