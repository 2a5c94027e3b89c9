// Every logical processor a dump or a live reading holds. One shared store
// of answers with each CPU's range in it: memory grows with the answers held
// (a few KiB a CPU), not with a whole recorded processor per CPU. Plain data
// and the C runtime's heap only, like the recorded processor.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "recorded_processor.h"

namespace tarvix::replay {

struct RecordedCpu {
    // The number its dump's section header gives it (AIDA64's "Logical CPU
    // #N", cpuid's "CPU N:"), else its place in the dump; live, the
    // operating system's number of the CPU.
    uint32_t number;
    size_t firstAnswer;
    size_t answers;
};

class RecordedProcessors {
public:
    // The most logical processors Linux on x86 supports (MAXSMP's NR_CPUS,
    // arch/x86/Kconfig): a dump with more sections is not one machine.
    static constexpr size_t mostCpus = 8192;
    // Far more answers than 8192 real CPUs give (a few hundred each): 48 MiB
    // at most, whatever a dump holds.
    static constexpr size_t mostAnswers = 2 * 1024 * 1024;
    static constexpr size_t mostNotes = 8;
    static constexpr size_t noteLength = 200;

    RecordedProcessors() = default;
    ~RecordedProcessors();
    RecordedProcessors(const RecordedProcessors&) = delete;
    RecordedProcessors& operator=(const RecordedProcessors&) = delete;

    // Forgets every CPU and note; the memory is kept for the next reading.
    void clear();
    // Appends a CPU with the processor's answers; false (nothing kept) when
    // mostCpus or mostAnswers would be passed, or there is no memory for it.
    bool append(uint32_t number, const RecordedProcessor& processor);
    // Puts the answers of the CPU at place into processor.
    void load(size_t place, RecordedProcessor& processor) const;

    size_t size() const { return cpuCount_; }
    // The heap it holds: linear in the answers and CPUs held.
    size_t bytesHeld() const {
        return answerCapacity_ * sizeof *answers_ + cpuCapacity_ * sizeof *cpus_;
    }
    const RecordedCpu& cpu(size_t place) const { return cpus_[place]; }
    // The answers of the CPU at place, by leaf, then sub-leaf.
    const RecordedLeaf* answersOf(size_t place) const { return answers_ + cpus_[place].firstAnswer; }

    // What could not be read, in words; notes beyond mostNotes are counted.
    void note(const char* format, ...) __attribute__((format(printf, 2, 3)));
    size_t notes() const { return noteCount_; }
    const char* noteAt(size_t place) const { return notes_[place]; }
    size_t notesDropped() const { return notesDropped_; }

private:
    bool reserve(size_t answers);

    RecordedLeaf* answers_ = nullptr;
    size_t answerCount_ = 0;
    size_t answerCapacity_ = 0;
    RecordedCpu* cpus_ = nullptr;
    size_t cpuCount_ = 0;
    size_t cpuCapacity_ = 0;
    char notes_[mostNotes][noteLength] = {};
    size_t noteCount_ = 0;
    size_t notesDropped_ = 0;
};

}  // namespace tarvix::replay
