#include "level.h"

namespace tarvix::detail {

const char* levelName(Level) {
    return nullptr;
}

Level decodeLevel(const std::vector<std::string>&, const RegisterState&) {
    return Level::none;
}

}  // namespace tarvix::detail
