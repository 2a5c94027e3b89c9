// Runs a program as a separate process and collects what it wrote.
#pragma once

#include <string>
#include <vector>

namespace tarvix::testing {

struct ProcessResult {
    int exitCode = -1;  // 128 + the signal when a signal ended it
    std::string out;
    std::string err;
};

// command[0] is the program's path; input is what it reads on standard input.
ProcessResult runProcess(const std::vector<std::string>& command, const std::string& input = {});

// A fresh path in the temporary directory with this ending.
std::string temporaryPath(const std::string& ending);

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& content);

// Sets a variable of this process's environment, which runProcess hands on;
// null removes it.
void setEnvironment(const char* name, const char* value);

}  // namespace tarvix::testing
