// The exit statuses tarvix-info and tarvix-replay share.
#pragma once

namespace tarvix {

constexpr int exitDone = 0;
// Input or output that could not be read, parsed or written; a lack that a
// question asked about.
constexpr int exitBadInput = 1;
constexpr int exitBadCommandLine = 2;

}  // namespace tarvix
