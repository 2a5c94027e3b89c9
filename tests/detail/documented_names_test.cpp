// The names docs/tarvix-info.md lists for detail.microarchitecture and
// detail.hypervisors[].name are exactly those of the decoders' tables: a
// name added to a table, or dropped, fails here until the page says so.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "hypervisor_names.h"
#include "microarchitecture_table.h"

namespace tarvix::detail {
namespace {

// The cell after a row's key in the page's table of values.
std::string valuesCellOf(const std::string& key) {
    std::ifstream page(TARVIX_DOCS_DIR "/tarvix-info.md");
    const std::string start = "| `" + key + "` | ";
    for (std::string line; std::getline(page, line);) {
        if (line.rfind(start, 0) == 0) {
            return line.substr(start.size());
        }
    }
    ADD_FAILURE() << "docs/tarvix-info.md has no row for " << key;
    return {};
}

std::set<std::string> split(const std::string& text, const std::string& separator) {
    std::set<std::string> parts;
    for (size_t at = 0; at <= text.size();) {
        const size_t next = std::min(text.find(separator, at), text.size());
        parts.insert(text.substr(at, next - at));
        at = next + separator.size();
    }
    return parts;
}

// What one set has that the other lacks, for the failure to name.
std::string onlyIn(const std::set<std::string>& these, const std::set<std::string>& others) {
    std::string names;
    for (const std::string& name : these) {
        if (others.count(name) == 0) {
            names += (names.empty() ? "" : ", ") + name;
        }
    }
    return names;
}

void expectSameNames(const std::set<std::string>& documented, const std::set<std::string>& tabled) {
    EXPECT_EQ(documented, tabled) << "the page lacks: " << onlyIn(tabled, documented)
                                  << "; no table has: " << onlyIn(documented, tabled);
}

template <size_t size>
void addNames(const cores::Core (&table)[size], std::set<std::string>& names) {
    for (const cores::Core& core : table) {
        names.insert(core.name);
        if (core.smallCore != nullptr) {
            names.insert(core.smallCore);
        }
    }
}

// "...: Intel's P5, P6, ...; AMD's K5, ...; Centaur's and VIA's WinChip C6,
// .... New processors add names."
TEST(DocumentedNames, MicroarchitecturesAreTheTablesNames) {
    const std::string cell = valuesCellOf("detail.microarchitecture");
    const size_t start = cell.find("when unknown: ");
    const size_t end = cell.find(". New processors add names.");
    ASSERT_NE(start, std::string::npos) << cell;
    ASSERT_NE(end, std::string::npos) << cell;
    std::set<std::string> documented;
    for (const std::string& group :
         split(cell.substr(start + 14, end - start - 14), "; ")) {
        const size_t vendor = group.rfind("'s ");
        ASSERT_NE(vendor, std::string::npos) << "no vendor names: " << group;
        for (const std::string& name : split(group.substr(vendor + 3), ", ")) {
            documented.insert(name);
        }
    }
    std::set<std::string> tabled;
    addNames(cores::intelCores, tabled);
    addNames(cores::amdCores, tabled);
    addNames(cores::otherCores, tabled);
    expectSameNames(documented, tabled);
}

// "`KVM`, `Hyper-V`, ..., or `null` for a signature nobody documents".
TEST(DocumentedNames, HypervisorsAreTheTablesNames) {
    const std::string cell = valuesCellOf("detail.hypervisors[].name");
    const size_t end = cell.find(" or `null`");
    ASSERT_NE(end, std::string::npos) << cell;
    std::set<std::string> documented;
    const std::string named = cell.substr(0, end);
    const std::regex quoted("`([^`]+)`");
    for (std::sregex_iterator match(named.begin(), named.end(), quoted), last; match != last;
         ++match) {
        documented.insert((*match)[1]);
    }
    std::set<std::string> tabled;
    for (const hypervisor_names::KnownSignature& known : hypervisor_names::knownSignatures) {
        tabled.insert(known.name);
    }
    for (const hypervisor_names::Enlightened& pair : hypervisor_names::enlightened) {
        tabled.insert(pair.name);
    }
    expectSameNames(documented, tabled);
}

}  // namespace
}  // namespace tarvix::detail
