// zmractl as a function: what main() runs, and what the tests run in their
// own process.
#pragma once

#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace zmractl {

struct Console {
    std::istream &in;
    std::ostream &out;
    std::ostream &err;
    bool outIsTerminal = false;  // live views redraw one line in place
};

// Runs the command line `args` (without the program name) and returns the
// exit status (exit_status.h).
int RunZmractl(const std::vector<std::string> &args, Console &console);

}  // namespace zmractl
