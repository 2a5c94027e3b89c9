// Runs a program as a separate process and collects what it wrote.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "support/environment.h"

namespace tarvix::testing {

struct ProcessResult {
    int exitCode = -1;  // 128 + the signal when a signal ended it
    std::string out;
    std::string err;
};

// command[0] is the program's path; input is what it reads on standard input.
ProcessResult runProcess(const std::vector<std::string>& command, const std::string& input = {});

#if !defined(_WIN32)
struct FedProcessResult {
    int exitCode = -1;  // 128 + the signal when a signal ended it
    long peakKilobytes = 0;  // its largest resident set
};

// command[0] is the program's path; its standard input is a pipe that feed
// writes into (feed gets the pipe's write end, which a reader that stops
// early closes without ending this process), its output is thrown away.
FedProcessResult runProcessFedThroughAPipe(const std::vector<std::string>& command,
                                           const std::function<void(int writeEnd)>& feed);
#endif

// A fresh path in the temporary directory with this ending.
std::string temporaryPath(const std::string& ending);

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& content);

}  // namespace tarvix::testing
