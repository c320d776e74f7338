// The module's thread lock on its own: threads that contend for it take
// turns without losing an update, and (Linux) a taker that goes first,
// as fork() does, gets the lock ahead of every thread already waiting.
#include "platform/thread_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using zmra::ThreadLock;

TEST(ThreadLockTest, ContendingThreadsTakeTurns) {
    struct Case {
        int threads;
        int rounds;
    };
    for (const Case c : {Case{2, 20000}, Case{8, 5000}}) {
        ThreadLock lock;
        long counter = 0;  // plain: only the lock keeps the updates apart
        int inside = 0;
        int overlaps = 0;
        std::vector<std::thread> threads;
        for (int t = 0; t < c.threads; ++t) {
            threads.emplace_back([&] {
                for (int i = 0; i < c.rounds; ++i) {
                    lock.Lock();
                    if (++inside != 1) ++overlaps;
                    ++counter;
                    --inside;
                    lock.Unlock();
                }
            });
        }
        for (std::thread &thread : threads) thread.join();
        EXPECT_EQ(counter, static_cast<long>(c.threads) * c.rounds) << c.threads << " threads";
        EXPECT_EQ(overlaps, 0) << c.threads << " threads";
        // Free again: an uncontended take and give back.
        lock.Lock();
        lock.Unlock();
    }
}

#if !defined(_WIN32)
// Plain takers already asleep on the lock wait for the first taker that
// came after them; and once it gives the lock back, every one of them gets
// it (none is left asleep).
TEST(ThreadLockTest, AFirstTakerGoesBeforeWaitingThreads) {
    constexpr int kWaiting = 4;
    ThreadLock lock;
    std::atomic<int> order{0};
    std::atomic<int> firstTakerTurn{-1};
    std::atomic<int> started{0};
    lock.Lock();
    std::vector<std::thread> waiting;
    for (int t = 0; t < kWaiting; ++t) {
        waiting.emplace_back([&] {
            ++started;
            lock.Lock();
            ++order;
            lock.Unlock();
        });
    }
    while (started.load() < kWaiting) std::this_thread::yield();
    std::atomic<bool> asking{false};
    std::thread first([&] {
        asking = true;
        lock.LockFirst();
        firstTakerTurn = order.fetch_add(1);
        lock.UnlockFirst();
    });
    while (!asking.load()) std::this_thread::yield();
    // Long enough for every thread to be inside Lock or LockFirst.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    lock.Unlock();
    first.join();
    for (std::thread &thread : waiting) thread.join();
    EXPECT_EQ(firstTakerTurn.load(), 0);
    EXPECT_EQ(order.load(), kWaiting + 1);
}

// A fork child's copy of a lock held across the fork starts free.
TEST(ThreadLockTest, AResetLockIsFree) {
    ThreadLock lock;
    lock.LockFirst();
    lock.ResetInForkChild();
    lock.Lock();
    lock.Unlock();
    lock.LockFirst();
    lock.UnlockFirst();
}
#endif

}  // namespace
