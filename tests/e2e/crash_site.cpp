// Preloaded, beside the fault-injection library, into the program under the
// window start's fault sweep: when the program dies of a fault of its own
// instructions (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP), this writes
// where to the file that TRAFFIC_SIGNAL_CRASH_SITE names: the file of each frame
// of the faulting thread's stack, innermost first, one a line. The sweep tells by
// them whose code died, the program's or a library's. The report must come first,
// so the handlers that the program sets for those signals are kept aside and run
// from here afterwards, as the kernel would have run them; then the fault ends
// the process as it would have.
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

constexpr int kFaults[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP};

using SigactionCall = int (*)(int, const struct sigaction*, struct sigaction*);
SigactionCall real_sigaction = nullptr;
// What the program asked for each fault signal; the kernel holds OnFault.
struct sigaction programs[NSIG];
int report = -1;
bool watching = false;

bool IsFault(int signal) {
  for (const int fault : kFaults) {
    if (fault == signal) return true;
  }
  return false;
}

void Say(const char* text) {
  [[maybe_unused]] const ssize_t n = write(report, text, std::strlen(text));
}

void WriteSite() {
  void* frames[64];
  const int count = backtrace(frames, 64);
  for (int i = 0; i < count; ++i) {
    Dl_info info{};
    const bool known = dladdr(frames[i], &info) != 0 && info.dli_fname != nullptr;
    Say(known ? info.dli_fname : "?");
    Say("\n");
  }
}

void OnFault(int signal, siginfo_t* info, void* context) {
  static volatile sig_atomic_t written = 0;
  if (report >= 0 && written == 0) {
    written = 1;
    WriteSite();
  }
  const struct sigaction program = programs[signal];
  const bool handled = (program.sa_flags & SA_SIGINFO) != 0
                           ? program.sa_sigaction != nullptr
                           : program.sa_handler != SIG_DFL && program.sa_handler != SIG_IGN;
  struct sigaction by_default {};
  by_default.sa_handler = SIG_DFL;
  sigemptyset(&by_default.sa_mask);
  if (!handled || (program.sa_flags & SA_RESETHAND) != 0) {
    programs[signal] = by_default;
    real_sigaction(signal, &by_default, nullptr);
  }
  if (handled) {
    if ((program.sa_flags & SA_SIGINFO) != 0) {
      program.sa_sigaction(signal, info, context);
    } else {
      program.sa_handler(signal);
    }
    return;
  }
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal);
  _exit(128 + signal);
}

__attribute__((constructor)) void StartWatching() {
  real_sigaction = reinterpret_cast<SigactionCall>(dlsym(RTLD_NEXT, "sigaction"));
  const char* path = std::getenv("TRAFFIC_SIGNAL_CRASH_SITE");
  if (real_sigaction == nullptr || path == nullptr || *path == '\0') return;
  report = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (report < 0) return;
  // The unwinder is loaded now, not inside a fault.
  void* warm[1];
  backtrace(warm, 1);
  struct sigaction ours {};
  ours.sa_sigaction = OnFault;
  ours.sa_flags = SA_SIGINFO;
  sigemptyset(&ours.sa_mask);
  for (const int fault : kFaults) {
    real_sigaction(fault, nullptr, &programs[fault]);
    real_sigaction(fault, &ours, nullptr);
  }
  watching = true;
}

}  // namespace

extern "C" int sigaction(int signal, const struct sigaction* action, struct sigaction* old) {
  if (real_sigaction == nullptr) {
    real_sigaction = reinterpret_cast<SigactionCall>(dlsym(RTLD_NEXT, "sigaction"));
  }
  if (!watching || signal <= 0 || signal >= NSIG || !IsFault(signal)) {
    return real_sigaction(signal, action, old);
  }
  if (old != nullptr) *old = programs[signal];
  if (action != nullptr) programs[signal] = *action;
  return 0;
}
