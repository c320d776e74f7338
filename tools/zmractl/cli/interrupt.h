// Ctrl-C while a live view runs: the view ends and the run goes on.
#pragma once

namespace zmractl {

class InterruptScope {
public:
    // Catches Ctrl-C (SIGINT) until destroyed, then restores what was there.
    InterruptScope();
    ~InterruptScope();
    InterruptScope(const InterruptScope &) = delete;
    InterruptScope &operator=(const InterruptScope &) = delete;

    // Whether Ctrl-C was pressed since the scope began.
    bool Interrupted() const;
};

}  // namespace zmractl
