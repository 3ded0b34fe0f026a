// The faults' handler and what it tells apart; see fault_watch.h.
#include "platform/host/posix/fault_watch.h"

#include <link.h>
#include <pthread.h>
#include <sys/resource.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/host/posix/emergency_end.h"

namespace platform {
namespace {

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT};

// The stacks the handler runs on: the program's own thread's, and that of the
// thread RunOnStack starts. The deepest handler, a fault's with the terminal's
// restore, took 3.3 KiB of it with the kernel's signal frame (measured by filling
// it with a pattern); the rest is room for a larger frame, which grows with the
// processor's registers, and for a signal handled in a handler.
constexpr std::size_t kHandlerStackBytes = 64 * 1024;
alignas(64) constinit std::byte program_handler_stack[kHandlerStackBytes]{};
alignas(64) constinit std::byte own_stack_handler_stack[kHandlerStackBytes]{};

// Whether this thread is the one RunOnStack started.
constinit thread_local bool on_own_stack = false;
// Whether the process's stack limit is below what a run needs on the program's
// own thread, as it was at the start.
constinit bool small_stack_limit = false;
constexpr rlim_t kSmallStackLimit = 1 << 20;

void UseHandlerStack(std::byte* stack) {
  stack_t alternate{};
  alternate.ss_sp = stack;
  alternate.ss_size = kHandlerStackBytes;
  sigaltstack(&alternate, nullptr);
}

// Code as addresses, from `begin` up to `end`.
struct CodeRange {
  std::uintptr_t begin = 0, end = 0;
  bool Holds(std::uintptr_t address) const { return address >= begin && address < end; }
};

// The code of the libraries that NoteUncheckedCode named, and of the C library,
// whose copying and string functions they call with what they got.
constexpr int kMostCarelessLibraries = 4;
constinit CodeRange careless_code[kMostCarelessLibraries]{};
constinit CodeRange c_library_code{};

// The executable code of the loaded object that holds `function`.
CodeRange CodeHolding(const void* function) {
  struct Search {
    std::uintptr_t function;
    CodeRange found;
  } wanted{reinterpret_cast<std::uintptr_t>(function), {}};
  dl_iterate_phdr(
      [](dl_phdr_info* object, std::size_t, void* data) {
        auto* search = static_cast<Search*>(data);
        for (int i = 0; i < object->dlpi_phnum; ++i) {
          const ElfW(Phdr)& segment = object->dlpi_phdr[i];
          if (segment.p_type != PT_LOAD || (segment.p_flags & PF_X) == 0) continue;
          const CodeRange code{object->dlpi_addr + segment.p_vaddr,
                               object->dlpi_addr + segment.p_vaddr + segment.p_memsz};
          if (code.Holds(search->function)) {
            search->found = code;
            return 1;
          }
        }
        return 0;
      },
      &wanted);
  return wanted.found;
}

// Where the interrupted code was, and the stack pointer; 0 where unknown.
struct Interrupted {
  std::uintptr_t code = 0;
  std::uintptr_t stack = 0;
};

Interrupted InterruptedAt(const void* context) {
  if (context == nullptr) return {};
  const auto* state = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
  return {static_cast<std::uintptr_t>(state->uc_mcontext.gregs[REG_RIP]),
          static_cast<std::uintptr_t>(state->uc_mcontext.gregs[REG_RSP])};
#elif defined(__aarch64__)
  return {static_cast<std::uintptr_t>(state->uc_mcontext.pc),
          static_cast<std::uintptr_t>(state->uc_mcontext.sp)};
#else
  (void)state;
  return {};
#endif
}

// Where a function that keeps no frame of its own (memcpy, strlen) returns to,
// when interrupted; 0 where unknown. Only for a stack known to be whole.
std::uintptr_t CallerAt(const void* context) {
  if (context == nullptr) return 0;
  const auto* state = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
  return *reinterpret_cast<const std::uintptr_t*>(state->uc_mcontext.gregs[REG_RSP]);
#elif defined(__aarch64__)
  return static_cast<std::uintptr_t>(state->uc_mcontext.regs[30]);
#else
  (void)state;
  return 0;
#endif
}

// Whether a fault met (not sent) is a write or read through a pointer that an
// allocation of a careless library's left empty: in its own code, or in a C
// library function it called.
bool CarelessAllocationFailed(const siginfo_t* info, const void* context) {
  if (info == nullptr || info->si_code <= 0) return false;
  constexpr std::uintptr_t kNearNull = 64 * 1024;
  if (reinterpret_cast<std::uintptr_t>(info->si_addr) >= kNearNull) return false;
  // Not the stack running out, so the stack pointer points at what it holds.
  const std::uintptr_t at = InterruptedAt(context).code;
  const std::uintptr_t caller = c_library_code.Holds(at) ? CallerAt(context) : 0;
  for (const CodeRange& code : careless_code) {
    if (code.Holds(at) || code.Holds(caller)) return true;
  }
  return false;
}

// Whether a fault at `address` is the stack running out: an access just below
// the stack pointer, or within the frame a function was making room for.
bool StackOverflowed(const siginfo_t* info, const void* context) {
  if (info == nullptr || info->si_code <= 0) return false;  // sent, not met
  const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
  const std::uintptr_t pointer = InterruptedAt(context).stack;
  if (pointer == 0) return false;
  constexpr std::uintptr_t kBelow = 4096, kFrame = 64 * 1024;
  return address + kBelow >= pointer && address < pointer + kFrame;
}

// A fault of the program's own cannot wait for its thread: what the serving host
// took is given back in the handler, then the fault ends the process as it would
// have (the handler was reset on entry; the signal, blocked until it returns, is
// delivered again then). A stack that ran out is no fault of the program's
// instructions but of the machine it was given: a message and status 1. On the
// program's own thread under a small stack limit, that limit is the cause; a
// stack of ample size runs out here only where a library recurses without end
// on an allocation that failed.
extern "C" void OnFault(int signal, siginfo_t* info, void* context) {
  GiveBack();
  if ((signal == SIGSEGV || signal == SIGBUS) && CarelessAllocationFailed(info, context)) {
    SayInHandler("traffic-signal: out of memory\n");
    _exit(1);
  }
  if (signal == SIGSEGV && StackOverflowed(info, context)) {
    SayInHandler(small_stack_limit && !on_own_stack
                     ? "traffic-signal: the stack limit is too small (ulimit -s)\n"
                     : "traffic-signal: out of memory\n");
    _exit(1);
  }
  raise(signal);
}

}  // namespace

void WatchFaults() {
  rlimit stack{};
  small_stack_limit = getrlimit(RLIMIT_STACK, &stack) == 0 && stack.rlim_cur != RLIM_INFINITY &&
                      stack.rlim_cur < kSmallStackLimit;
  UseHandlerStack(program_handler_stack);
  // Threads take their stack's size from the same limit: those that libraries
  // start (a font library's, in a window's frame) get what a usual limit gives,
  // since no handler could tell their overflow from a crash.
  if (small_stack_limit) {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) == 0) {
      if (pthread_attr_setstacksize(&attributes, kSmallStackLimit) == 0) {
        pthread_setattr_default_np(&attributes);
      }
      pthread_attr_destroy(&attributes);
    }
  }
  struct sigaction action {};
  action.sa_sigaction = OnFault;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND | SA_SIGINFO | SA_ONSTACK;
  for (const int s : kFaultSignals) sigaction(s, &action, nullptr);
}

void NoteUncheckedCode(const void* function) {
  const CodeRange code = CodeHolding(function);
  if (code.end == 0) return;
  if (c_library_code.end == 0) c_library_code = CodeHolding(reinterpret_cast<const void*>(&memcpy));
  for (CodeRange& slot : careless_code) {
    if (slot.begin == code.begin) return;
    if (slot.end == 0) {
      slot = code;
      return;
    }
  }
}

void EnterOwnStackThread() {
  on_own_stack = true;
  UseHandlerStack(own_stack_handler_stack);
}

void LeaveOwnStackThread() {
  stack_t off{};
  off.ss_flags = SS_DISABLE;
  sigaltstack(&off, nullptr);
}

sigset_t AllButFaults() {
  sigset_t signals;
  sigfillset(&signals);
  for (const int s : kFaultSignals) sigdelset(&signals, s);
  return signals;
}

}  // namespace platform
