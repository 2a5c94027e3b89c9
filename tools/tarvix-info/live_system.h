// "This system" behind tarvix-info's reading of every CPU: the operating
// system's (platform/system.h) unless a test gives one it simulates, as
// replay::useLiveMachine does for the processor.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace tarvix::info {

struct LiveSystem {
    size_t (*allowedCpus)(uint32_t* cpus, size_t capacity);
    bool (*runOnEach)(const uint32_t* cpus, size_t count, void (*work)(void* context, size_t place),
                      void* context, bool* ran);
    bool (*readSmallFile)(const char* path, char* text, size_t capacity);
    uint32_t (*currentCpu)();
    void (*leaveCpu)(uint32_t cpu);
};

void useLiveSystem(const LiveSystem& system);
const LiveSystem& liveSystem();

}  // namespace tarvix::info
