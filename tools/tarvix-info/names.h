// The names --has accepts and --list-names prints.
#pragma once

#include <ostream>
#include <string>

#include "detail.h"
#include "report.h"

namespace tarvix::info {

// Empty when --has accepts the name; otherwise why not, for the message.
std::string nameProblem(const std::string& name);

// What the probed processor (the library's list, or its detail) says of the
// name --has asked about: usable, lacking, or present but with registers
// the operating system does not enable.
enum class Answer { has, lacks, notUsable };
Answer processorHas(const std::string& name, const Probed& probed, const detail::Detail& detail);

// Why the operating system does not let a program use the name's feature;
// empty when it does.
std::string whyNotUsable(const std::string& name, const detail::Detail& detail);

// Every name --has accepts, one a line.
void writeNameList(std::ostream& output);
// The same as one JSON object: {"names": [{"name", "where", "library"}],
// "aliases": [{"alias", "name"}], "derived": [{"name", "either": [A, B]}]}.
void writeNameListJson(std::ostream& output);

}  // namespace tarvix::info
