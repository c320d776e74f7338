// Callgrind's counters for a program that cannot issue client requests
// itself (the Python package's benchmark, through ctypes): zero them before
// the calls to count, dump them after, under a name. Outside callgrind both
// do nothing.
#include <valgrind/callgrind.h>

extern "C" {

__attribute__((visibility("default"))) void zmra_bench_zero() { CALLGRIND_ZERO_STATS; }

__attribute__((visibility("default"))) void zmra_bench_dump(const char *name) {
    CALLGRIND_DUMP_STATS_AT(name);
}
}
