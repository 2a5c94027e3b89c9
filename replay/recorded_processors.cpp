#include "recorded_processors.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace tarvix::replay {

namespace {

// Grows a block to hold at least wanted items, doubling; false without memory.
bool grow(void*& block, size_t& capacity, size_t wanted, size_t most, size_t itemSize) {
    if (wanted <= capacity) {
        return true;
    }
    size_t larger = capacity == 0 ? 16 : capacity;
    while (larger < wanted) {
        larger *= 2;
    }
    larger = larger < most ? larger : most;
    void* moved = realloc(block, larger * itemSize);
    if (moved == nullptr) {
        return false;
    }
    block = moved;
    capacity = larger;
    return true;
}

}  // namespace

RecordedProcessors::~RecordedProcessors() {
    free(answers_);
    free(cpus_);
}

void RecordedProcessors::clear() {
    answerCount_ = 0;
    cpuCount_ = 0;
    noteCount_ = 0;
    notesDropped_ = 0;
}

bool RecordedProcessors::reserve(size_t answers) {
    void* answerBlock = answers_;
    void* cpuBlock = cpus_;
    const bool grown =
        grow(answerBlock, answerCapacity_, answerCount_ + answers, mostAnswers, sizeof *answers_) &&
        grow(cpuBlock, cpuCapacity_, cpuCount_ + 1, mostCpus, sizeof *cpus_);
    answers_ = static_cast<RecordedLeaf*>(answerBlock);
    cpus_ = static_cast<RecordedCpu*>(cpuBlock);
    return grown;
}

bool RecordedProcessors::append(uint32_t number, const RecordedProcessor& processor) {
    if (cpuCount_ == mostCpus || answerCount_ + processor.size() > mostAnswers ||
        !reserve(processor.size())) {
        return false;
    }
    for (size_t at = 0; at < processor.size(); ++at) {
        answers_[answerCount_ + at] = processor[at];
    }
    cpus_[cpuCount_++] = RecordedCpu{number, answerCount_, processor.size()};
    answerCount_ += processor.size();
    return true;
}

void RecordedProcessors::load(size_t place, RecordedProcessor& processor) const {
    processor.clear();
    const RecordedLeaf* answers = answersOf(place);
    for (size_t at = 0; at < cpus_[place].answers; ++at) {
        // Sorted already: each lands at the end.
        processor.set(answers[at].leaf, answers[at].subLeaf, answers[at].answer);
    }
}

void RecordedProcessors::note(const char* format, ...) {
    if (noteCount_ == mostNotes) {
        ++notesDropped_;
        return;
    }
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(notes_[noteCount_++], noteLength, format, arguments);
    va_end(arguments);
}

}  // namespace tarvix::replay
