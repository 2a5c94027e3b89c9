// --baseline's compiler tables against the compilers of this machine: each
// option accepted by exactly the versions its row names, and each product
// -march turning on exactly the features its row lists (of those with an
// option). Debian's gcc-11, gcc-12 and clang-13 to clang-19 are installed
// for the suite (scripts/packages.table); a compiler missing is skipped.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <cctype>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "compiler_on_path.h"
#include "compiler_options.h"
#include "compiler_versions.h"
#include "march_table.h"

namespace tarvix::info {
namespace {

using features::Feature;

// Every feature the catalogue gives an option.
std::vector<Feature> withOption() {
    std::vector<Feature> found;
    for (size_t at = 0; at < features::featureCount; ++at) {
        if (compilerOption(static_cast<Feature>(at)) != nullptr) {
            found.push_back(static_cast<Feature>(at));
        }
    }
    return found;
}

struct Installed {
    std::string command;
    Compiler compiler;
};

const std::vector<Installed>& installedCompilers() {
    static const std::vector<Installed> found = [] {
        std::vector<Installed> compilers;
        std::vector<std::string> commands{"gcc", "clang"};
        for (int major = 11; major <= 15; ++major) {
            commands.push_back("gcc-" + std::to_string(major));
        }
        for (int major = 13; major <= 22; ++major) {
            commands.push_back("clang-" + std::to_string(major));
        }
        for (const std::string& command : commands) {
            if (std::optional<Compiler> compiler = compilerOnPath(command.c_str())) {
                compilers.push_back({command, *compiler});
            }
        }
        return compilers;
    }();
    return found;
}

std::string output(const std::string& command) {
    std::string text;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return text;
    }
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        text.append(buffer, got);
    }
    pclose(pipe);
    return text;
}

bool accepts(const std::string& command, const std::string& options) {
    // -Werror: Clang 19 only warns that it does not support -m3dnow.
    const std::string line = command + " -Werror " + options + " -c -x c -o /dev/null /dev/null 2>/dev/null";
    return system(line.c_str()) == 0;
}

// What goes wrong with each compiler, asked of all of them at once: each
// check runs a compiler many times.
std::vector<std::string> problemsOfEach(
    const std::function<void(const Installed&, std::vector<std::string>&)>& check) {
    std::vector<std::vector<std::string>> problems(installedCompilers().size());
    std::vector<std::thread> threads;
    for (size_t at = 0; at < installedCompilers().size(); ++at) {
        threads.emplace_back([&, at] { check(installedCompilers()[at], problems[at]); });
    }
    std::vector<std::string> all;
    for (size_t at = 0; at < threads.size(); ++at) {
        threads[at].join();
        all.insert(all.end(), problems[at].begin(), problems[at].end());
    }
    return all;
}

std::string title(const Installed& installed) {
    return installed.command + " (" + versionText(installed.compiler.version) + ")";
}

TEST(CompilerTables, EachRowIsForAFeatureWithAnOption) {
    for (const OptionVersions* row = optionVersionsBegin(); row != optionVersionsEnd(); ++row) {
        EXPECT_NE(compilerOption(row->feature), nullptr) << features::nameOf(row->feature);
    }
    for (const Feature feature : withOption()) {
        bool listed = false;
        for (const OptionVersions* row = optionVersionsBegin(); row != optionVersionsEnd(); ++row) {
            listed = listed || row->feature == feature;
        }
        EXPECT_TRUE(listed) << features::nameOf(feature) << " has no versions";
    }
    for (const CompilerKind kind : {CompilerKind::gcc, CompilerKind::clang}) {
        for (const ProductMarch& march : productMarches({kind, newestCovered(kind), {}, false})) {
            for (const Feature feature : march.features) {
                EXPECT_NE(compilerOption(feature), nullptr) << march.name << ": " << features::nameOf(feature);
            }
        }
    }
}

TEST(CompilerTables, EachInstalledCompilerAcceptsTheOptionsItsVersionsSay) {
    const auto check = [](const Installed& installed, std::vector<std::string>& problems) {
        std::string acceptedTogether;
        for (const OptionVersions* row = optionVersionsBegin(); row != optionVersionsEnd(); ++row) {
            const std::string option = compilerOption(row->feature);
            if (acceptsOption(installed.compiler, row->feature)) {
                acceptedTogether += " " + option;
            } else if (accepts(installed.command, option)) {
                problems.push_back(title(installed) + " accepts " + option);
            }
        }
        if (accepts(installed.command, acceptedTogether)) {
            return;
        }
        // Which one: each alone.
        for (const OptionVersions* row = optionVersionsBegin(); row != optionVersionsEnd(); ++row) {
            if (acceptsOption(installed.compiler, row->feature) &&
                !accepts(installed.command, compilerOption(row->feature))) {
                problems.push_back(title(installed) + " refuses " + compilerOption(row->feature));
            }
        }
    };
    EXPECT_EQ(problemsOfEach(check), std::vector<std::string>{});
}

// The options a -march turns on: "-mavx2" for each "  -mavx2  [enabled]"
// line of GCC's -Q --help=target; for Clang, from the macros it predefines
// ("__AVX2__" for -mavx2).
std::set<std::string> enabledOptions(const Installed& installed, const std::string& march) {
    std::set<std::string> enabled;
    const bool gcc = installed.compiler.kind == CompilerKind::gcc;
    const std::string text =
        gcc ? output(installed.command + " -march=" + march + " -Q --help=target 2>/dev/null")
            : output(installed.command + " -march=" + march + " -dM -E -x c /dev/null 2>/dev/null");
    for (const Feature feature : withOption()) {
        const std::string option = compilerOption(feature);
        if (gcc) {
            const size_t at = text.find("  " + option + " ");
            if (at != std::string::npos) {
                const size_t end = text.find('\n', at);
                if (text.substr(at, end - at).find("[enabled]") != std::string::npos) {
                    enabled.insert(option);
                }
            }
            continue;
        }
        std::string macro = "__";
        for (const char c : option.substr(2)) {
            macro += (c == '-' || c == '.') ? '_' : static_cast<char>(toupper(c));
        }
        // Clang before 16 spells the AMX macros without the inner "_".
        std::string older = macro;
        if (option.rfind("-mamx-", 0) == 0) {
            older = "__AMX" + macro.substr(6);
        }
        if (option == "-msahf") {
            macro = "__LAHF_SAHF";
        } else if (option == "-m3dnow" || option == "-m3dnowa") {
            macro = option == "-m3dnow" ? "__3dNOW" : "__3dNOW_A";
        } else if (option == "-mcx16") {
            macro = "__GCC_HAVE_SYNC_COMPARE_AND_SWAP_16";
        }
        const std::string end = option == "-mcx16" ? " " : "__ ";
        if (text.find("#define " + macro + end) != std::string::npos ||
            text.find("#define " + older + end) != std::string::npos) {
            enabled.insert(option);
        }
    }
    return enabled;
}

TEST(CompilerTables, EachProductMarchTurnsOnWhatItsRowSays) {
    const auto check = [](const Installed& installed, std::vector<std::string>& problems) {
        for (const ProductMarch& march : productMarches(installed.compiler)) {
            const std::set<std::string> enabled = enabledOptions(installed, march.name);
            const std::string name = title(installed) + " -march=" + march.name;
            std::set<std::string> listed;
            for (const Feature feature : march.features) {
                listed.insert(compilerOption(feature));
                // A feature without an option in this version cannot be
                // seen; the row keeps it, so that the -march fits fewer.
                if (acceptsOption(installed.compiler, feature) && !enabled.count(compilerOption(feature))) {
                    problems.push_back(name + " lacks " + compilerOption(feature));
                }
            }
            for (const Feature feature : withOption()) {
                // x86-64's own features are in every -march and no row.
                const bool x86_64 = features::entryOf(feature).level == features::Level::baseline;
                const std::string option = compilerOption(feature);
                if (!x86_64 && enabled.count(option) && !listed.count(option)) {
                    problems.push_back(name + " turns on " + option + ", which its row lacks");
                }
            }
        }
    };
    EXPECT_EQ(problemsOfEach(check), std::vector<std::string>{});
}

}  // namespace
}  // namespace tarvix::info
