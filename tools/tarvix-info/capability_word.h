// The feature word each name of the library's list is a bit of, as JSON
// names it beside the bit.
#pragma once

#include <optional>
#include <string>

namespace tarvix::info {

// "LEAF.register": "1.edx", "0x80000001.ecx" (a standard leaf in decimal,
// an extended one in hex, as the vendors' manuals write them); none for the
// vendor extras, which the library finds by vendor, family and model, and
// for a name not on the list.
std::optional<std::string> capabilityWord(const char* name);

}  // namespace tarvix::info
