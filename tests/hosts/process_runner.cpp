#include "process_runner.h"

#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace tarvix::testing {

namespace {

#if defined(_WIN32)
// One argument as the C runtime's command-line parser reads it back.
std::string quotedArgument(const std::string& argument) {
    if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos) {
        return argument;
    }
    std::string quoted = "\"";
    size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
        } else if (c == '"') {
            quoted.append(2 * backslashes + 1, '\\');
            backslashes = 0;
        } else {
            backslashes = 0;
        }
        quoted += c;
    }
    quoted.append(backslashes, '\\');
    return quoted + "\"";
}

HANDLE inheritableFile(const std::string& path, bool forWriting) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return CreateFileA(path.c_str(), forWriting ? GENERIC_WRITE : GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                       forWriting ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

int spawn(const std::vector<std::string>& command, const std::string& inPath,
          const std::string& outPath, const std::string& errPath) {
    std::string commandLine;
    for (const std::string& argument : command) {
        commandLine += (commandLine.empty() ? "" : " ") + quotedArgument(argument);
    }
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inheritableFile(inPath, false);
    startup.hStdOutput = inheritableFile(outPath, true);
    startup.hStdError = inheritableFile(errPath, true);
    PROCESS_INFORMATION process{};
    int exitCode = -1;
    if (CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                       &startup, &process)) {
        WaitForSingleObject(process.hProcess, INFINITE);
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        exitCode = static_cast<int>(code);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    CloseHandle(startup.hStdInput);
    CloseHandle(startup.hStdOutput);
    CloseHandle(startup.hStdError);
    return exitCode;
}
#else
std::vector<char*> argumentVector(const std::vector<std::string>& command) {
    std::vector<char*> argv;
    for (const std::string& argument : command) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    return argv;
}

// Starts the command with these descriptors as its standard streams.
pid_t start(const std::vector<std::string>& command, int in, int out, int err) {
    std::vector<char*> argv = argumentVector(command);
    const pid_t child = fork();
    if (child == 0) {
        if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 ||
            dup2(err, 2) < 0) {
            _exit(126);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    return child;
}

int exitCodeOf(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int spawn(const std::vector<std::string>& command, const std::string& inPath,
          const std::string& outPath, const std::string& errPath) {
    const int in = open(inPath.c_str(), O_RDONLY);
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const pid_t child = start(command, in, out, err);
    for (const int descriptor : {in, out, err}) {
        if (descriptor >= 0) {
            close(descriptor);
        }
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) {
        return -1;
    }
    return exitCodeOf(status);
}
#endif

}  // namespace

#if !defined(_WIN32)
FedProcessResult runProcessFedThroughAPipe(const std::vector<std::string>& command,
                                           const std::function<void(int writeEnd)>& feed) {
    FedProcessResult result;
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
        return result;
    }
    const int quiet = open("/dev/null", O_WRONLY);
    // The child must not hold the write end, or the reader never sees the end.
    fcntl(pipeEnds[1], F_SETFD, FD_CLOEXEC);
    const pid_t child = start(command, pipeEnds[0], quiet, 2);
    close(pipeEnds[0]);
    close(quiet);
    if (child > 0) {
        // A reader that stops early ends the writing, not this process.
        void (*const previousHandler)(int) = signal(SIGPIPE, SIG_IGN);
        feed(pipeEnds[1]);
        signal(SIGPIPE, previousHandler);
    }
    close(pipeEnds[1]);
    int status = 0;
    rusage usage{};
    if (child > 0 && wait4(child, &status, 0, &usage) == child) {
        result.exitCode = exitCodeOf(status);
        result.peakKilobytes = usage.ru_maxrss;
    }
    return result;
}
#endif

std::string temporaryPath(const std::string& ending) {
    // Tests run processes from several threads at once: each path its own.
    static std::atomic<int> counter{0};
#if defined(_WIN32)
    const unsigned long processId = GetCurrentProcessId();
#else
    const unsigned long processId = static_cast<unsigned long>(getpid());
#endif
    return (std::filesystem::temp_directory_path() /
            ("tarvix-" + std::to_string(processId) + "-" + std::to_string(++counter) + ending))
        .string();
}

std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

void writeFile(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

ProcessResult runProcess(const std::vector<std::string>& command, const std::string& input) {
    const std::string inPath = temporaryPath(".in");
    const std::string outPath = temporaryPath(".out");
    const std::string errPath = temporaryPath(".err");
    writeFile(inPath, input);
    ProcessResult result;
    result.exitCode = spawn(command, inPath, outPath, errPath);
    result.out = readFile(outPath);
    result.err = readFile(errPath);
#if defined(_WIN32)
    // Text written in the child's text mode, compared as written elsewhere.
    for (std::string* text : {&result.out, &result.err}) {
        std::string lines;
        for (size_t at = 0; at < text->size(); ++at) {
            if (!((*text)[at] == '\r' && at + 1 < text->size() && (*text)[at + 1] == '\n')) {
                lines += (*text)[at];
            }
        }
        *text = lines;
    }
#endif
    for (const std::string& path : {inPath, outPath, errPath}) {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
    return result;
}

}  // namespace tarvix::testing
