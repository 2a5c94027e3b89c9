// tarvix-info: this processor, or one recorded in a dump, as the tarvix
// library's own probe decodes it.
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <CLI/CLI.hpp>
#include <fstream>
#include <iostream>
#include <string>

#include "dump_reader.h"
#include "leaf_dump.h"
#include "replay_seam.h"
#include "report.h"
#include "tarvix.h"
#include "terminal.h"

namespace {

constexpr int badInput = 1;
constexpr int badCommandLine = 2;
constexpr const char* standardStream = "-";

constexpr const char* formatsFooter =
    "--load reads, told apart line by line:\n"
    "  CPUID 00000001: 00A00F11-0E100800-FFFA3203-178BFBFD   (what --save writes)\n"
    "  0x00000001 0x00: eax=0x00a00f11 ebx=0x0e100800 ...     (cpuid -r, sub-leaf 0x00)\n"
    "  basic_cpuid[1]=00a00f11 0e100800 fffa3203 178bfbfd    (libcpuid; ext_cpuid[N])\n"
    "Other lines are skipped; the first processor of the dump is taken.\n"
    "Exit status: 0 done, 1 bad input or output, 2 bad command line.";

tarvix::replay::Recording recording;
tarvix::replay::RecordedProcessor loadedProcessor;

int fail(const std::string& message) {
    fprintf(stderr, "tarvix-info: %s\n", message.c_str());
    return badInput;
}

// A probe of this processor sleeps for the clock measurement.
void probeThisProcessor() {
    recording.liveClock = true;
    const bool tellWhy = tarvix::info::isTerminal(stderr);
    const char notice[] = "measuring the clock rate (about one second)...";
    if (tellWhy) {
        fprintf(stderr, "%s", notice);
        fflush(stderr);
    }
    getCPUInfo();
    if (tellWhy) {
        fprintf(stderr, "\r%*s\r", static_cast<int>(sizeof notice - 1), "");
    }
}

int saveLeaves(const std::string& path) {
    if (path == standardStream) {
        tarvix::info::writeLeafDump(std::cout);
        std::cout.flush();
        return std::cout ? 0 : fail("cannot write standard output");
    }
    std::ofstream file(path);
    if (!file.is_open()) {
        return fail(path + ": cannot write it: " + strerror(errno));
    }
    tarvix::info::writeLeafDump(file);
    file.close();
    return file ? 0 : fail(path + ": cannot write it");
}

}  // namespace

const tarvix::replay::Recording& tarvix::replay::installedRecording() {
    return recording;
}

int main(int argc, char** argv) {
    CLI::App app{
        "Identifies this x86 processor, or one recorded in a dump, with the tarvix library's "
        "own probe: vendor, name, family/model/stepping, leaf limits, extended feature words, "
        "clock rate (measured over about one second) and capability names.",
        "tarvix-info"};
    bool json = false;
    std::string savePath;
    std::string loadPath;
    CLI::Option* jsonFlag =
        app.add_flag("--json", json, "print one JSON object: the record's fields and \"caps\"");
    CLI::Option* saveOption =
        app.add_option("--save", savePath,
                       "write the processor's leaves to FILE as a dump ('-': standard output)")
            ->type_name("FILE")
            ->excludes(jsonFlag);
    CLI::Option* loadOption =
        app.add_option("--load", loadPath,
                       "decode a recorded dump instead of this processor ('-': standard input)")
            ->type_name("FILE");
    app.set_version_flag("--version", "tarvix-info " TARVIX_VERSION);
    app.footer(formatsFooter);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        return app.exit(error) == 0 ? 0 : badCommandLine;
    }

    const bool fromDump = loadOption->count() > 0;
    if (fromDump) {
        tarvix::replay::DumpError error;
        const bool read =
            loadPath == standardStream
                ? tarvix::replay::readDumpStream(stdin, "standard input", loadedProcessor, error)
                : tarvix::replay::readDumpFile(loadPath.c_str(), loadedProcessor, error);
        if (!read) {
            return fail(error.message);
        }
        recording.processor = &loadedProcessor;
    }
    if (saveOption->count() > 0) {
        return saveLeaves(savePath);
    }

    if (fromDump) {
        getCPUInfo();
    } else {
        probeThisProcessor();
    }
    if (json) {
        tarvix::info::writeJson(std::cout);
    } else {
        tarvix::info::writeReport(std::cout,
                                  fromDump ? tarvix::info::ClockSource::recordedDump
                                           : tarvix::info::ClockSource::measured,
                                  tarvix::info::terminalColumns());
    }
    lib_shutdown();
    std::cout.flush();
    return std::cout ? 0 : fail("cannot write standard output");
}
