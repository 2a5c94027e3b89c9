// The dump reader on arbitrary bytes: it never crashes, and it either reads a
// processor with no error or rejects the input with an error that names the
// source and says what is wrong; read for every CPU, it gives the same first
// processor and the same error.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <string.h>

#include <string>

#include "dump_reader.h"

namespace {

const std::string sourceName = "fuzzed.txt";

[[noreturn]] void fail(const char* what, const std::string& error) {
    fprintf(stderr, "dump reader: %s (error: \"%s\")\n", what, error.c_str());
    abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static tarvix::replay::RecordedProcessor processor;
    tarvix::replay::DumpError error;
    const bool read = tarvix::replay::readDumpText(reinterpret_cast<const char*>(data), size,
                                                   sourceName.c_str(), processor, error);
    const std::string message = error.message;
    static tarvix::replay::RecordedProcessors cpus;
    static tarvix::replay::RecordedProcessor first;
    tarvix::replay::DumpError cpusError;
    const bool cpusRead = tarvix::replay::readDumpCpusText(
        reinterpret_cast<const char*>(data), size, sourceName.c_str(), cpus, first, cpusError);
    if (cpusRead != read || message != cpusError.message) {
        fail("every CPU's reading disagrees with the first processor's", cpusError.message);
    }
    if (read) {
        cpus.load(0, first);
        if (first.size() != processor.size() ||
            memcmp(&first[0], &processor[0], processor.size() * sizeof first[0]) != 0) {
            fail("every CPU's reading has another first processor", message);
        }
    }
    if (read) {
        if (!message.empty()) {
            fail("a processor was read and an error reported", message);
        }
        return 0;
    }
    const std::string prefix = sourceName + ":";
    if (message.compare(0, prefix.size(), prefix) != 0) {
        fail("the rejection does not start with the source name", message);
    }
    if (message.find_first_not_of(" 0123456789:", prefix.size()) == std::string::npos) {
        fail("the rejection does not say what is wrong", message);
    }
    return 0;
}
