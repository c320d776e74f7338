// Runs another program of the build and collects what it printed.
#pragma once

#include <string>

namespace zmra::wintest {

struct ProgramRun {
    bool started = false;
    bool finished = false;  // within the time limit
    unsigned long exitCode = 0;
    std::string output;  // standard output and standard error, "\n" line ends
};

// Runs `program` (a file next to the test) and waits for it to end.
ProgramRun RunProgram(const std::wstring &program, unsigned long timeoutMs = 60000);

}  // namespace zmra::wintest
