// The thread lock on Linux: a futex word.
//
// The word holds three things: kHeld while a thread holds the lock;
// kWaiters once a thread may be asleep on the word, so that the Unlock that
// frees the lock has to wake someone; and, from kFirstTaker up, how many
// takers wait to go first (fork's prepare handlers: two threads may fork at
// once). A plain Lock takes the lock only while that count is 0, so that an
// uncontended Lock is a compare-and-swap from 0, and an uncontended Unlock
// one from kHeld back to 0. Everything else goes the slow way.
#include "platform/thread_lock.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>

namespace zmra {

namespace {

constexpr uint32_t kHeld = 1;
constexpr uint32_t kWaiters = 2;
constexpr uint32_t kFirstTaker = 4;

uint32_t *FutexAddress(std::atomic<uint32_t> &word) {
    static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) &&
                      std::atomic<uint32_t>::is_always_lock_free,
                  "the futex word is a plain 32-bit word");
    return reinterpret_cast<uint32_t *>(&word);
}

// Sleeps while the word still reads `seen`; comes back at once when it does
// not, and also on a signal or a spurious wake: callers look again.
void SleepWhile(std::atomic<uint32_t> &word, uint32_t seen) {
    (void)syscall(SYS_futex, FutexAddress(word), FUTEX_WAIT_PRIVATE, seen, nullptr, nullptr, 0);
}

void Wake(std::atomic<uint32_t> &word, int sleepers) {
    (void)syscall(SYS_futex, FutexAddress(word), FUTEX_WAKE_PRIVATE, sleepers, nullptr, nullptr, 0);
}

// Marks the word as slept on, then sleeps until it changes. Returns at once
// when the word changed before the mark went in.
void WaitForChange(std::atomic<uint32_t> &word, uint32_t seen) {
    if ((seen & kWaiters) == 0 &&
        !word.compare_exchange_strong(seen, seen | kWaiters, std::memory_order_relaxed)) {
        return;
    }
    SleepWhile(word, seen | kWaiters);
}

}  // namespace

// Out of line, link-time optimisation included: every export makes one call
// here rather than carrying the slow paths itself, and the cost table counts
// the lock by these names.
__attribute__((noinline)) void ThreadLock::Lock() {
    uint32_t free = 0;
    if (word_.compare_exchange_strong(free, kHeld, std::memory_order_acquire,
                                      std::memory_order_relaxed)) {
        return;
    }
    LockContended(false);
}

__attribute__((noinline)) void ThreadLock::Unlock() {
    uint32_t held = kHeld;
    if (word_.compare_exchange_strong(held, 0, std::memory_order_release,
                                      std::memory_order_relaxed)) {
        return;
    }
    Release(0);
}

void ThreadLock::LockFirst() {
    word_.fetch_add(kFirstTaker, std::memory_order_relaxed);
    LockContended(true);
}

void ThreadLock::UnlockFirst() { Release(kFirstTaker); }

void ThreadLock::ResetInForkChild() { word_.store(0, std::memory_order_relaxed); }

void ThreadLock::LockContended(bool first) {
    for (;;) {
        uint32_t seen = word_.load(std::memory_order_relaxed);
        const bool mayTake = (seen & kHeld) == 0 && (first || seen < kFirstTaker);
        if (!mayTake) {
            WaitForChange(word_, seen);
            continue;
        }
        // Taken with kWaiters set: others may still sleep on the word, and
        // only an Unlock that sees kWaiters wakes them.
        if (word_.compare_exchange_weak(seen, seen | kHeld | kWaiters, std::memory_order_acquire,
                                        std::memory_order_relaxed)) {
            return;
        }
    }
}

void ThreadLock::Release(uint32_t firstTaker) {
    uint32_t seen = word_.load(std::memory_order_relaxed);
    while (!word_.compare_exchange_weak(seen, (seen - firstTaker) & ~(kHeld | kWaiters),
                                        std::memory_order_release, std::memory_order_relaxed)) {
    }
    if ((seen & kWaiters) == 0) return;
    // One sleeper is enough while no taker waits to go first: it takes the
    // lock with kWaiters set, so its Unlock wakes the next. A taker going
    // first is asleep among the others, and waking just one of them could
    // wake a plain taker that only goes back to sleep: all of them then.
    Wake(word_, seen >= kFirstTaker ? INT_MAX : 1);
}

}  // namespace zmra
