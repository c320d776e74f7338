/*
 * Runs a program from the test's directory, up to a time limit, and returns its exit code with
 * stdout and stderr merged into one text. The child writes both into one inherited pipe, which a
 * thread drains while the caller waits on the process. The pipe ends once its last write handle
 * closes, and joining the thread then makes the output complete.
 */
#include "child_process.h"

#include "registered_filters.h"

#include <windows.h>

#include <thread>

namespace zmra::wintest {

namespace {

std::wstring TestDirectory() {
    std::wstring path = ModulePath(nullptr);
    // Keeps the trailing separator. With none in the path, npos + 1 wraps to 0 and the result is
    // empty.
    return path.substr(0, path.find_last_of(L"\\/") + 1);
}

}  // namespace

ProgramRun RunProgram(const std::wstring &program, unsigned long timeoutMs) {
    ProgramRun run;
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return run;
    // The attributes made both ends inheritable, but the child should get only the write end.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    PROCESS_INFORMATION process{};
    std::wstring path = TestDirectory() + program;
    // Quoted so that a path with spaces stays one argument, and held in a variable because
    // CreateProcessW may modify the buffer.
    std::wstring commandLine = L"\"" + path + L"\"";
    run.started = CreateProcessW(path.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                 nullptr, &startup, &process) != 0;
    // This copy must close before the reading starts, or the pipe would never end and the join
    // below would hang.
    CloseHandle(writeEnd);
    if (run.started) {
        // Read while the child runs, so that it never waits on a full pipe.
        std::thread reader([&] {
            char buffer[4096];
            DWORD got = 0;
            while (ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0) {
                // Text-mode line ends become plain ones.
                for (DWORD i = 0; i < got; ++i)
                    if (buffer[i] != '\r') run.output += buffer[i];
            }
        });
        run.finished = WaitForSingleObject(process.hProcess, timeoutMs) == WAIT_OBJECT_0;
        // Ending the child also closes its end of the pipe, which lets the reader finish.
        if (!run.finished) TerminateProcess(process.hProcess, 0xDEAD);
        reader.join();
        GetExitCodeProcess(process.hProcess, &run.exitCode);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    CloseHandle(readEnd);
    return run;
}

}  // namespace zmra::wintest
