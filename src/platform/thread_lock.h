// A lock that keeps the threads of one process apart, for the module lock
// every export holds (api/module_state.h). Unlike std::mutex it can never
// throw (std::mutex::lock reports a failure as std::system_error, and no
// exception may leave an export), it never allocates, and it is
// constant-initialised, so it exists before the load hook runs and after
// the unload hook has run.
//
//   Linux    one futex word: an uncontended Lock and Unlock are one atomic
//            compare-and-swap each; a taker that finds the lock held sleeps
//            in the kernel until an Unlock that saw it waiting wakes it.
//   Windows  a slim reader/writer lock, taken exclusively.
//
// On Linux the lock also lets a taker go before every other: fork() has to
// wait for the call in progress and then hold the lock across the copy,
// and a thread calling in a loop would otherwise take the lock again the
// moment it let it go, starving the fork.
#pragma once

#include "platform/platform.h"

#include <cstdint>

#if !defined(_WIN32)
#include <atomic>
#endif

namespace zmra {

class ThreadLock {
public:
    constexpr ThreadLock() = default;
    ThreadLock(const ThreadLock &) = delete;
    ThreadLock &operator=(const ThreadLock &) = delete;

    void Lock();
    void Unlock();

#if !defined(_WIN32)
    // Takes the lock ahead of every Lock() that waits or comes meanwhile
    // (fork's prepare handler); UnlockFirst gives it back.
    void LockFirst();
    void UnlockFirst();
    // A fork child's lock, free: the child has only the forking thread,
    // which held the lock across the copy, and none of the parent's waiters.
    void ResetInForkChild();
#endif

private:
#if defined(_WIN32)
    SRWLOCK lock_ = SRWLOCK_INIT;
#else
    void LockContended(bool first);
    void Release(uint32_t firstTaker);

    std::atomic<uint32_t> word_{0};
#endif
};

}  // namespace zmra
