// The names --has accepts and --list-names prints.
#pragma once

#include <ostream>
#include <string>

#include "detail.h"
#include "report.h"

namespace tarvix::info {

// Empty when --has accepts the name; otherwise why not, for the message.
std::string nameProblem(const std::string& name);

// Whether the probed processor (the library's list, or its detail) has the
// name --has asked about.
bool processorHas(const std::string& name, const Probed& probed, const detail::Detail& detail);

// Every name --has accepts, one a line.
void writeNameList(std::ostream& output);

}  // namespace tarvix::info
