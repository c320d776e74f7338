// zmractl: the zMRAEAWBCtrl library from the command line.
#include "zmractl.h"

#include <cstdio>
#include <iostream>

#if defined(_WIN32)
#include <io.h>
#define ZMRACTL_ISATTY(fd) _isatty(fd)
#else
#include <unistd.h>
#define ZMRACTL_ISATTY(fd) isatty(fd)
#endif

int main(int argc, char **argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // Descriptor 1 is standard output; both platform calls return nonzero for a terminal, and the
    // comparison turns that into a bool.
    zmractl::Console console{std::cin, std::cout, std::cerr, ZMRACTL_ISATTY(1) != 0};
    return zmractl::RunZmractl(args, console);
}
