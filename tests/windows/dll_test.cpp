// tarvix.dll and its replay build as a Windows host uses them: loaded with
// LoadLibrary, every export resolved with GetProcAddress, the stdcall entry
// points called as stdcall; checked against the stages in this process on
// the same processor.
#include <windows.h>

#include <algorithm>
#include <string>

#include "support/library_exports.h"
#include "support/probe_fixture.h"
#include "support/processor_expectations.h"

namespace tarvix::testing {
namespace {

struct LoadedDll {
    explicit LoadedDll(const char* path = TARVIX_LIBRARY_PATH)
        : handle(LoadLibraryA(windowsPath(path).c_str())) {}
    HMODULE handle;
    ~LoadedDll() {
        if (handle != nullptr) {
            FreeLibrary(handle);
        }
    }
    static std::string windowsPath(std::string path) {
        std::replace(path.begin(), path.end(), '/', '\\');
        return path;
    }
    void* symbol(const char* name) const {
        return reinterpret_cast<void*>(GetProcAddress(handle, name));
    }
};

class WindowsDllTest : public ProbeTest {
protected:
    LoadedDll dll;
    void SetUp() override {
        ProbeTest::SetUp();
        ASSERT_NE(dll.handle, nullptr) << "LoadLibrary failed: " << GetLastError();
    }
};

TEST_F(WindowsDllTest, ProbesThisProcessorAsTheReplayOfItsLeavesDoes) {
    expectProbeMatchesReplay(resolveExports([&](const char* name) { return dll.symbol(name); }));
}

TEST_F(WindowsDllTest, EveryExportResolvesAndEachDecoratedNameIsItsPlainName) {
    for (const char* name : {"lib_start", "getCPUInfo", "getCap", "lib_shutdown", "destroy_caps",
                             "ProcInfo", "ProcCaps", "numCaps", "libStarted"}) {
        EXPECT_NE(dll.symbol(name), nullptr) << name;
    }
    const struct {
        const char* plain;
        const char* decorated;
    } pairs[] = {{"getCPUInfo", "getCPUInfo@0"}, {"getCap", "getCap@4"}, {"lib_shutdown", "lib_shutdown@0"}};
    for (const auto& pair : pairs) {
        EXPECT_NE(dll.symbol(pair.decorated), nullptr) << pair.decorated;
        EXPECT_EQ(dll.symbol(pair.decorated), dll.symbol(pair.plain)) << pair.decorated;
    }
}

#if !defined(_WIN64)
// 32-bit Windows only: x64 has a single calling convention.
// How far the stack pointer moved over a call of getCap pushing the index and
// the result pointer: 0 when the callee removed both, as stdcall has it.
ptrdiff_t stackLeftByGetCap(void* function, int32_t index, ProcCap* result) {
    static uintptr_t stackBefore;
    ptrdiff_t moved;
    // Arguments in callee-saved registers or eax; the callee may clobber only
    // eax, ecx and edx, and stackBefore is a fixed address, not one on the
    // stack.
    asm volatile(
        "movl %%esp, %[before]\n\t"
        "pushl %[index]\n\t"
        "pushl %[result]\n\t"
        "call *%[function]\n\t"
        "movl %%esp, %%eax\n\t"
        "subl %[before], %%eax\n\t"
        "movl %[before], %%esp\n\t"
        : "=a"(moved), [before] "=m"(stackBefore)
        : [function] "r"(function), [index] "r"(index), [result] "r"(result)
        : "ecx", "edx", "memory", "cc");
    return moved;
}

TEST_F(WindowsDllTest, GetCapRemovesItsArgumentAndItsResultPointer) {
    void* const probe = dll.symbol("getCPUInfo@0");
    ASSERT_NE(probe, nullptr);
    reinterpret_cast<void(TARVIX_STDCALL*)()>(probe)();
    for (const char* name : {"getCap", "getCap@4"}) {
        ProcCap first{};
        EXPECT_EQ(stackLeftByGetCap(dll.symbol(name), 0, &first), 0) << name;
        EXPECT_EQ(first.index, 0) << name;
        EXPECT_NE(first.name, nullptr) << name;
    }
    reinterpret_cast<void(TARVIX_STDCALL*)()>(dll.symbol("lib_shutdown@0"))();
}
#endif

// The replay tarvix.dll as a host loads it, playing recorded processors.
class ReplayDllTest : public ProbeTest, public ::testing::WithParamInterface<PlayCase> {};

TEST_P(ReplayDllTest, PlaysTheDumpItsEnvironmentNames) {
    const PlayedProcessor played = playInReplayBuild(GetParam());
    const LoadedDll replayDll(TARVIX_REPLAY_LIBRARY_PATH);
    ASSERT_NE(replayDll.handle, nullptr) << "LoadLibrary failed: " << GetLastError();
    expectProbeMatchesReplay(resolveExports([&](const char* name) { return replayDll.symbol(name); }),
                             played);
}

INSTANTIATE_TEST_SUITE_P(Processors, ReplayDllTest, ::testing::ValuesIn(playCases()),
                         [](const ::testing::TestParamInfo<PlayCase>& info) {
                             return playCaseName(info.param);
                         });

}  // namespace
}  // namespace tarvix::testing
