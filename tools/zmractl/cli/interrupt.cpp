/*
 * Turns SIGINT into a flag that a running view can poll; flag and saved handler are process-wide,
 * so scopes must not overlap.
 */
#include "cli/interrupt.h"

#include <csignal>

namespace zmractl {
namespace {

volatile std::sig_atomic_t interrupted = 0;
using Handler = void (*)(int);
Handler previous = SIG_DFL;

extern "C" void OnInterrupt(int) {
    interrupted = 1;
}

}  // namespace

InterruptScope::InterruptScope() {
    // Cleared before the handler is installed, so a Ctrl-C from an earlier scope does not end this
    // one.
    interrupted = 0;
    previous = std::signal(SIGINT, OnInterrupt);
}

InterruptScope::~InterruptScope() {
    std::signal(SIGINT, previous == SIG_ERR ? SIG_DFL : previous);
}

bool InterruptScope::Interrupted() const {
    return interrupted != 0;
}

}  // namespace zmractl
