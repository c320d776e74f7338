// Two bodies run at once, for the suites that call the library from two
// threads. Both threads start together, so that their calls overlap.
#pragma once

#include <atomic>
#include <thread>

namespace zmra::test {

template <class First, class Second>
void RunTogether(First first, Second second) {
    std::atomic<int> ready{0};
    auto start = [&ready] {
        ++ready;
        while (ready.load() < 2) std::this_thread::yield();
    };
    std::thread one([&] {
        start();
        first();
    });
    std::thread two([&] {
        start();
        second();
    });
    one.join();
    two.join();
}

// Enough calls per thread for the two threads' calls to interleave many
// times, few enough to keep a suite fast under the sanitizers.
constexpr int kConcurrentRounds = 300;

}  // namespace zmra::test
