// Reads a recorded processor from a text dump of its identification leaves.
// Plain C runtime only: the replay build of the library reads dumps too.
#pragma once

#include <stddef.h>
#include <stdio.h>

#include "recorded_processor.h"

namespace tarvix::replay {

// "SOURCE:LINE: what is wrong", or "SOURCE: what is wrong".
struct DumpError {
    char message[512];
};

// Where a dump's bytes come from: read() fills up to size bytes of buffer and
// returns how many it gave, 0 at the end, or -1 when reading failed.
struct ByteSource {
    long (*read)(void* context, char* buffer, size_t size);
    void* context;
};

// Accepts three kinds of leaf line, told apart line by line:
//   CPUID 00000001: 00A00F11-0E100800-FFFA3203-178BFBFD
//     (hex; the colon optional, any whitespace, anything after the four
//     words ignored; "CPUID Revision : ..." and other headers are not leaves)
//   0x00000001 0x00: eax=0x00a00f11 ebx=0x0e100800 ecx=0xfffa3203 edx=0x178bfbfd
//     (the raw output of the cpuid tool; only sub-leaf 0x00 is taken)
//   basic_cpuid[1]=00a00f11 0e100800 fffa3203 178bfbfd
//     (libcpuid's raw format, decimal index; ext_cpuid[N] is leaf 0x80000000+N)
// Other lines are skipped; a line that starts as a leaf line but does not
// parse is an error. The first processor of the dump is taken (a second leaf
// 0 starts the next one) and a repeated leaf keeps its first answer. Returns
// false with the error when the dump cannot be read or is damaged.
bool readDump(const ByteSource& source, const char* sourceName, RecordedProcessor& processor,
              DumpError& error);

// The same from an open stream, from text in memory, and from a file named
// by its path in every error.
bool readDumpStream(FILE* stream, const char* sourceName, RecordedProcessor& processor,
                    DumpError& error);
bool readDumpText(const char* text, size_t length, const char* sourceName,
                  RecordedProcessor& processor, DumpError& error);
bool readDumpFile(const char* path, RecordedProcessor& processor, DumpError& error);

}  // namespace tarvix::replay
