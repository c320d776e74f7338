// zmractl: the zMRAEAWBCtrl library from the command line.
#include "cli/zmractl.h"

#include <cstdio>
#include <iostream>

#if defined(_WIN32)
#include "cli/console_text.h"

#include <io.h>
#define ZMRACTL_ISATTY(fd) _isatty(fd)
#else
#include <fcntl.h>
#include <unistd.h>
#define ZMRACTL_ISATTY(fd) isatty(fd)
#endif

namespace {

// A standard stream that was closed before zmractl started. Its number is
// taken by /dev/null, so that no file zmractl opens lands on it; a closed
// standard output still fails every write, as it must.
void OccupyClosedStandardStreams() {
#if !defined(_WIN32)
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1) continue;
        const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened != fd && opened >= 0) close(opened);
        if (fd == 1) std::cout.setstate(std::ios::badbit);
    }
#endif
}

}  // namespace

int main(int argc, char **argv) {
    OccupyClosedStandardStreams();
#if defined(_WIN32)
    zmractl::WindowsConsole windowsConsole;
#endif
    std::vector<std::string> args(argv + 1, argv + argc);
    zmractl::Console console{std::cin, std::cout, std::cerr, ZMRACTL_ISATTY(1) != 0};
    return zmractl::RunZmractl(args, console);
}
