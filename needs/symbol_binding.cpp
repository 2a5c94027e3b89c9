#include "symbol_binding.h"

#include <algorithm>
#include <string>
#include <unordered_map>

namespace tarvix::needs {

namespace {

// What ld.so calls by looking it up in a loaded library, with no reference
// naming it: glibc's elf/libc_early_init.c (_dl_lookup_direct of libc.so.6).
constexpr const char* calledByName[] = {"__libc_early_init"};

// Whether a reference binds to a definition of its name (glibc's
// check_match): a versioned one to that version, or to a file without
// versions; an unversioned one to any (glibc takes the default, or the
// oldest version even where hidden: each of them may be the one).
bool binds(const DynamicSymbol& reference, const DynamicSymbol& definition, bool definerVersioned) {
    return reference.version.empty() || !definerVersioned || definition.version == reference.version;
}

}  // namespace

std::vector<std::vector<uint64_t>> boundDefinitions(const std::vector<const DynamicSymbols*>& loadOrder) {
    std::vector<std::unordered_multimap<std::string, const DynamicSymbol*>> byName(loadOrder.size());
    for (size_t file = 0; file < loadOrder.size(); ++file) {
        for (const DynamicSymbol& definition : loadOrder[file]->definitions) {
            byName[file].emplace(definition.name, &definition);
        }
    }
    std::vector<std::vector<uint64_t>> bound(loadOrder.size());
    const auto bind = [&](const DynamicSymbol& reference) {
        for (size_t file = 0; file < loadOrder.size(); ++file) {
            const auto [first, last] = byName[file].equal_range(reference.name);
            bool found = false;
            for (auto it = first; it != last; ++it) {
                if (binds(reference, *it->second, loadOrder[file]->versioned)) {
                    bound[file].push_back(it->second->address);
                    found = true;
                }
            }
            if (found) {
                return;
            }
        }
    };
    for (const DynamicSymbols* symbols : loadOrder) {
        for (const DynamicSymbol& reference : symbols->references) {
            bind(reference);
        }
    }
    for (const char* name : calledByName) {
        DynamicSymbol reference;
        reference.name = name;
        bind(reference);
    }
    for (std::vector<uint64_t>& addresses : bound) {
        std::sort(addresses.begin(), addresses.end());
        addresses.erase(std::unique(addresses.begin(), addresses.end()), addresses.end());
    }
    return bound;
}

}  // namespace tarvix::needs
