#include "info.h"

#include "modes.h"
#include "options.h"

namespace tarvix::info {

namespace {

int runMode(const Console& console, const Options& options) {
    switch (options.mode) {
        case Mode::report:
            return runReport(console, options);
        case Mode::save:
            return runSave(console, options);
        case Mode::listNames:
            return runListNames(console, options);
        case Mode::baseline:
            return runBaseline(console, options);
        case Mode::diff:
            return runDiff(console, options);
        case Mode::needs:
            return runNeeds(console, options);
    }
    return badCommandLine;
}

}  // namespace

int run(int argc, const char* const* argv, const Console& console) {
    const std::variant<Options, int> parsed = parseOptions(argc, argv, console);
    // --help and --version end parsing with what they wrote: it is checked too.
    const int* ended = std::get_if<int>(&parsed);
    const int status = ended != nullptr ? *ended : runMode(console, std::get<Options>(parsed));
    console.out.flush();
    if (!console.out) {
        console.err << "tarvix-info: cannot write standard output\n";
        return badInput;
    }
    return status;
}

}  // namespace tarvix::info
