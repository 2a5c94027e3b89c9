// The default mode: each processor as the library's probe decodes it, with
// the detail decoder's answers when asked, or --has's answers.
#include <string>

#include "detail.h"
#include "cpu_survey.h"
#include "detail_report.h"
#include "info.h"
#include "modes.h"
#include "names.h"
#include "processors.h"
#include "report.h"
#include "tarvix.h"

namespace tarvix::info {

namespace {

// A probe of this processor sleeps for the clock measurement.
void probeWithTheClock(const Console& console) {
    const char notice[] = "tarvix-info: measuring the clock rate (about one second)...";
    if (console.errIsTerminal) {
        console.err << notice << std::flush;
    }
    probeAfresh();
    if (console.errIsTerminal) {
        console.err << '\r' << std::string(sizeof notice - 1, ' ') << '\r' << std::flush;
    }
}

// Answers --has for the probed processor: one line per name it lacks.
bool hasEveryWanted(const Console& console, const Options& options, const Processor& processor,
                    const detail::Detail& detail) {
    bool hasAll = true;
    for (const std::string& name : options.wanted) {
        const Answer answer = processorHas(name, lastProbe(), detail);
        if (answer == Answer::has || (answer == Answer::notUsable && options.cpuidBit)) {
            continue;
        }
        hasAll = false;
        // JSON lines keep standard output to themselves.
        if (options.json) {
            console.err << "tarvix-info: ";
        }
        std::ostream& output = options.json ? console.err : console.out;
        if (answer == Answer::lacks) {
            output << processor.shown << ": no " << name << '\n';
        } else {
            output << processor.shown << ": " << name
                   << " present but not usable: " << whyNotUsable(name, detail) << '\n';
        }
    }
    return hasAll;
}

}  // namespace

int runReport(const Console& console, const Options& options) {
    const bool asks = !options.wanted.empty();
    const bool measure = !options.noClock && !asks;
    const bool decodeDetail = options.detail || asks;
    bool first = true;
    bool hasAll = true;
    const int status = forEachProcessor(
        console, options, decodeDetail, [&](const Processor& processor) {
            playProcessor(processor, measure);
            if (processor.live && measure) {
                probeWithTheClock(console);
            } else {
                probeAfresh();
            }
            detail::Detail detail = decodeDetail && processor.leaves != nullptr
                                        ? detail::decodeDetail(*processor.leaves, processor.state)
                                        : detail::Detail{};
            const CpuSurvey survey = options.detail && processor.cpus != nullptr
                                         ? surveyCpus(*processor.cpus, detail)
                                         : CpuSurvey{};
            applySurvey(survey, detail);
            const CpusRead cpus{survey, processor.system};
            const OnlineCount online = processor.live ? onlineProcessors() : std::nullopt;
            hasAll = hasEveryWanted(console, options, processor, detail) && hasAll;
            if (options.json) {
                const std::string detailText =
                    options.detail ? detailJson(detail, online, cpus) : std::string();
                writeJsonLine(console.out, lastProbe(), processor.json.c_str(),
                              options.detail ? &detailText : nullptr);
            } else if (!asks) {
                if (!processor.live || !options.loadPaths.empty() || !options.filesFrom.empty()) {
                    console.out << (first ? "" : "\n") << "== " << processor.shown << " ==\n";
                }
                const ClockSource clock = !processor.live ? ClockSource::recordedDump
                                          : measure       ? ClockSource::measured
                                                          : ClockSource::notMeasured;
                writeReport(console.out, lastProbe(), clock, console.columns);
                if (options.detail) {
                    writeDetailReport(console.out, detail, online, cpus, console.columns);
                }
            }
            lib_shutdown();
            first = false;
            return true;
        });
    return status != done ? status : hasAll ? done : badInput;
}

}  // namespace tarvix::info
