#include "compiler_on_path.h"

#include <stdio.h>

#include <map>
#include <string>
#include <vector>

namespace tarvix::info {

namespace {

// The predefined macros of an empty C file, by name; empty when the
// command did not run.
std::map<std::string, std::string> predefinedMacros(const char* command) {
#if defined(_WIN32)
    const char* nothing = "NUL";
#else
    const char* nothing = "/dev/null";
#endif
    const std::string line = std::string(command) + " -dM -E -x c " + nothing + " 2>" + nothing;
    std::map<std::string, std::string> macros;
    FILE* output = popen(line.c_str(), "r");
    if (output == nullptr) {
        return macros;
    }
    char text[512];
    while (fgets(text, sizeof text, output) != nullptr) {
        // "#define NAME VALUE\n"
        std::string definition(text);
        if (definition.rfind("#define ", 0) != 0) {
            continue;
        }
        definition.erase(0, 8);
        while (!definition.empty() && (definition.back() == '\n' || definition.back() == '\r')) {
            definition.pop_back();
        }
        const size_t space = definition.find(' ');
        macros[definition.substr(0, space)] =
            space == std::string::npos ? std::string() : definition.substr(space + 1);
    }
    return pclose(output) == 0 ? macros : std::map<std::string, std::string>();
}

std::optional<int> number(const std::map<std::string, std::string>& macros, const char* name) {
    const auto found = macros.find(name);
    if (found == macros.end() || found->second.empty() ||
        found->second.find_first_not_of("0123456789") != std::string::npos ||
        found->second.size() > 4) {
        return std::nullopt;
    }
    return std::stoi(found->second);
}

}  // namespace

std::optional<Compiler> compilerOnPath(const char* command) {
    const std::map<std::string, std::string> macros = predefinedMacros(command);
    // Clang defines GCC's macros too (as GCC 4.2), so it is asked first.
    const bool clang = macros.count("__clang__") > 0;
    const std::optional<int> major = number(macros, clang ? "__clang_major__" : "__GNUC__");
    const std::optional<int> minor = number(macros, clang ? "__clang_minor__" : "__GNUC_MINOR__");
    if (!major || !minor) {
        return std::nullopt;
    }
    Compiler found;
    found.kind = clang ? CompilerKind::clang : CompilerKind::gcc;
    found.version = {*major, *minor};
    found.readFrom = command;
    return found;
}

Compiler compilerFor(std::optional<CompilerKind> kind, std::optional<CompilerVersion> version) {
    if (kind && version) {
        return Compiler{*kind, *version, {}, false};
    }
    const std::vector<const char*> commands =
        !kind ? std::vector<const char*>{"cc", "gcc", "clang"}
              : std::vector<const char*>{compilerKindName(*kind)};
    for (const char* command : commands) {
        if (std::optional<Compiler> found = compilerOnPath(command)) {
            return *found;
        }
    }
    const CompilerKind assumed = kind.value_or(CompilerKind::gcc);
    return Compiler{assumed, newestCovered(assumed), {}, true};
}

}  // namespace tarvix::info
