// Reads a recorded processor from a text dump of its identification leaves.
// Plain C runtime only: the replay build of the library reads dumps too.
#pragma once

#include <stddef.h>
#include <stdio.h>

#include "recorded_processor.h"
#include "recorded_processors.h"

namespace tarvix::replay {

// "SOURCE:LINE: what is wrong", or "SOURCE: what is wrong", and which of
// these it is, for a caller that tells them apart.
struct DumpError {
    enum Kind { none, cannotOpen, isDirectory, cannotRead, noMemory, damaged };
    Kind kind = none;
    char message[512];
};

// Where a dump's bytes come from: read() fills up to size bytes of buffer and
// returns how many it gave, 0 at the end, or -1 when reading failed.
struct ByteSource {
    long (*read)(void* context, char* buffer, size_t size);
    void* context;
};

// Accepts every leaf line format in circulation, told apart line by line
// (one parser each, in formats/):
//   CPUID 00000001: 00A00F11-0E100800-FFFA3203-178BFBFD [SL 00] ...
//     (AIDA64, InstLatx64, tarvix-info --save: any blanks around the colon
//     or none, "CPUID" in any case, 0x before the leaf optional, a sub-leaf
//     suffix of two or more hex digits, text after the words ignored)
//   0x00000001 0x00: eax=0x00a00f11 ebx=0x0e100800 ecx=0xfffa3203 edx=0x178bfbfd
//   0x00000001: eax=0x00a00f11 ...
//     (cpuid -r, the sub-leaf in two or more hex digits; the older form
//     names none)
//   basic_cpuid[1]=00a00f11 0e100800 fffa3203 178bfbfd
//     (libcpuid's raw format, decimal index; ext_cpuid[N] is leaf
//     0x80000000+N, via_cpuid[N] 0xC0000000+N, and intel_fn4[N],
//     intel_fn11[N], intel_fn12h[N], intel_fn14h[N], amd_fn8000001dh[N],
//     amd_fn80000026h[N] sub-leaf N of their leaf)
//   eax in: 0x00000001, eax = 000306a9 ebx = 00100800 ecx = 7fbae3ff edx = bfebfbff
//     (x86info's raw dump; ", ecx in: 0x..." after the leaf names a sub-leaf)
//   00000001 ******** => 000306A9 00100800 7FBAE3FF BFEBFBFF
//     (Intel SDE's CPUID input; the second column the sub-leaf in eight hex
//     digits, "#" a comment)
// Leaf numbers and register words are exactly eight hex digits. Lines of a
// format that names no sub-leaf are their leaf's sub-leaves 0, 1, 2, ... in
// order. Other lines are skipped; a line that starts as a leaf line but is
// damaged is an error that says which word, and a NUL byte in any line is
// damage. UTF-8 or UTF-16 (either byte order) with a byte-order mark, plain
// bytes without one, and LF, CRLF or CR line ends are read. The first
// processor is taken: it begins at its leaf 0 (a leaf line before it is an
// error) and ends at the next one; a repeated sub-leaf keeps its first
// answer. A line longer than 64 KiB is an error, refused without being held.
// A file with no leaf 0 that looks like cpuid's decoded report or
// /proc/cpuinfo is named as one, with what to run for a dump. Returns false
// with the error when the dump cannot be read or is damaged. buffers, when
// given, is LineReader::bufferBytes() of memory to read in instead of the
// heap's.
bool readDump(const ByteSource& source, const char* sourceName, RecordedProcessor& processor,
              DumpError& error, char* buffers = nullptr);

// The same from an open stream, from text in memory, and from a file named
// by its path in every error.
bool readDumpStream(FILE* stream, const char* sourceName, RecordedProcessor& processor,
                    DumpError& error);
bool readDumpText(const char* text, size_t length, const char* sourceName,
                  RecordedProcessor& processor, DumpError& error, char* buffers = nullptr);
bool readDumpFile(const char* path, RecordedProcessor& processor, DumpError& error,
                  char* buffers = nullptr);

// Where a reading of every CPU puts each, as it ends: take() keeps the CPU
// (false: no room, the reading ends there), note() says what could not be read.
struct CpuSink {
    bool (*take)(void* context, uint32_t number, const RecordedProcessor& processor);
    void (*note)(void* context, const char* text);
    void* context;
};

// Every logical processor of the dump, to the sink, as readDumpCpus below
// reads them into RecordedProcessors; scratch holds the one being read, and
// buffers, when given, are the reader's as for readDump.
bool readDumpEach(const ByteSource& source, const char* sourceName, CpuSink& sink,
                  RecordedProcessor& scratch, DumpError& error, char* buffers = nullptr);
bool readDumpTextEach(const char* text, size_t length, const char* sourceName, CpuSink& sink,
                      RecordedProcessor& scratch, DumpError& error, char* buffers = nullptr);
bool readDumpFileEach(const char* path, CpuSink& sink, RecordedProcessor& scratch,
                      DumpError& error, char* buffers = nullptr);

// Every logical processor of the dump, each begun by its leaf 0 (and named
// by the section header before it, see cpu_sections.h), into cpus; scratch
// holds the one being read. The first CPU reads as readDump reads it, and
// its faults are the dump's errors; a later CPU that cannot be read (a
// damaged line, too many leaves) is left out, a fault in the lines ends the
// reading there, and more than RecordedProcessors::mostCpus sections are
// not read: each with a note in cpus naming what and where.
bool readDumpCpus(const ByteSource& source, const char* sourceName, RecordedProcessors& cpus,
                  RecordedProcessor& scratch, DumpError& error);
bool readDumpCpusStream(FILE* stream, const char* sourceName, RecordedProcessors& cpus,
                        RecordedProcessor& scratch, DumpError& error);
bool readDumpCpusText(const char* text, size_t length, const char* sourceName,
                      RecordedProcessors& cpus, RecordedProcessor& scratch, DumpError& error);
bool readDumpCpusFile(const char* path, RecordedProcessors& cpus, RecordedProcessor& scratch,
                      DumpError& error);

}  // namespace tarvix::replay
