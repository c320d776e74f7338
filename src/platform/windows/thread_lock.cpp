// The thread lock on Windows: a slim reader/writer lock, taken exclusively.
// The system's calls neither fail nor throw, and need no set-up or
// clean-up. There is no fork() to give way to.
#include "platform/thread_lock.h"

namespace zmra {

void ThreadLock::Lock() { AcquireSRWLockExclusive(&lock_); }

void ThreadLock::Unlock() { ReleaseSRWLockExclusive(&lock_); }

}  // namespace zmra
