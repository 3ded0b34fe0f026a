// The faults of the program's own instructions (SIGSEGV, SIGBUS, SIGFPE, SIGILL,
// SIGTRAP, SIGABRT) cannot wait for the program's thread: their handler gives
// back what the serving host took, then lets the fault end the process as it
// would have. It runs on a stack of its own, so a stack that overflowed does not
// stop it. Two faults are told apart and end with a message and status 1: the
// stack running out (a small ulimit -s, or a library that recurses without end
// when memory runs out), and a library that writes through an allocation it
// never checked.
#pragma once

#include <csignal>

namespace platform {

// Installs the handlers, gives the calling thread (the program's own) a stack
// for them and notes whether the process's stack limit is small.
void WatchFaults();

// A library that writes through allocations it does not check, named by the
// address of one of its functions: a fault of its code (or of a C library
// function it called) at an address near 0 is memory that ran out.
void NoteUncheckedCode(const void* function);

// For the thread that RunOnStack starts: a handler stack of its own while it
// runs, and its faults are told as that thread's.
void EnterOwnStackThread();
void LeaveOwnStackThread();

// Every signal but the faults: what a thread leaves to the program's own.
sigset_t AllButFaults();

}  // namespace platform
