// A library preloaded into the program under test that makes chosen calls fail:
// the Nth allocation, read, write, poll or tcsetattr of the whole process, once
// or from then on, with a chosen errno. It counts every call it sees, in a file
// mapped shared so that the counts outlive the process however it ends; a test
// runs the program once to learn how many calls a run makes, then sweeps N.
//
//   TRAFFIC_SIGNAL_FAULTS=<call>:<nth>[:<errno>[:<times>]][,...]
//   TRAFFIC_SIGNAL_FAULT_TALLY=<path>
//
// <call> is alloc, read, write, poll or tcsetattr; <times> 0 fails every call
// from the nth on. Nothing here allocates or calls what it wraps to decide: it
// runs inside malloc and inside signal handlers.
#include <dlfcn.h>
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/mman.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

// glibc's own allocator, under the names it exports for libraries like this one.
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void* __libc_valloc(size_t size);
void* __libc_pvalloc(size_t size);
}

namespace {

enum Call { kAlloc, kRead, kWrite, kPoll, kTcsetattr, kCalls };
constexpr const char* kCallNames[kCalls] = {"alloc", "read", "write", "poll", "tcsetattr"};
constexpr int kDefaultErrno[kCalls] = {ENOMEM, EIO, EIO, EINTR, EINTR};

struct Fault {
  Call call = kAlloc;
  std::uint64_t nth = 0;
  std::uint64_t times = 1;  // 0: for ever
  int error = 0;
};

// The tally file's layout: the calls seen of each kind, then the failures made.
struct Tally {
  std::atomic<std::uint64_t> calls[kCalls];
  std::atomic<std::uint64_t> injected;
};

constexpr int kMostFaults = 16;
constinit Fault faults[kMostFaults]{};
constinit int fault_count = 0;
constinit Tally own_tally{};
constinit Tally* tally = &own_tally;
// 0: the plan is not read yet; 1: being read; 2: read.
constinit std::atomic<int> plan_state{0};

struct ErrnoName {
  const char* name;
  int value;
};
constexpr ErrnoName kErrnoNames[] = {
    {"ENOMEM", ENOMEM}, {"EINTR", EINTR},          {"EAGAIN", EAGAIN}, {"EIO", EIO},
    {"ENOSPC", ENOSPC}, {"EPIPE", EPIPE},          {"EBADF", EBADF},   {"ENOBUFS", ENOBUFS},
    {"EPERM", EPERM},   {"EACCES", EACCES},        {"ENXIO", ENXIO},   {"EWOULDBLOCK", EWOULDBLOCK},
    {"EINVAL", EINVAL}, {"ECONNRESET", ECONNRESET}};

// The field of `text` up to `separator` or its end; `text` moves past it.
const char* Field(const char*& text, char separator, std::size_t& length) {
  const char* start = text;
  while (*text != '\0' && *text != separator && *text != ',') ++text;
  length = static_cast<std::size_t>(text - start);
  if (*text == separator) ++text;
  return start;
}

bool Number(const char* text, std::size_t length, std::uint64_t& value) {
  if (length == 0) return false;
  value = 0;
  for (std::size_t i = 0; i < length; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
  }
  return true;
}

bool Same(const char* text, std::size_t length, const char* name) {
  return std::strlen(name) == length && std::strncmp(text, name, length) == 0;
}

// Reads one spec; false when it is not one (it is then ignored).
bool ReadFault(const char*& text, Fault& fault) {
  std::size_t length = 0;
  const char* name = Field(text, ':', length);
  bool known = false;
  for (int c = 0; c < kCalls; ++c) {
    if (Same(name, length, kCallNames[c])) {
      fault.call = static_cast<Call>(c);
      known = true;
    }
  }
  const char* nth = Field(text, ':', length);
  if (!known || !Number(nth, length, fault.nth) || fault.nth == 0) return false;
  fault.error = kDefaultErrno[fault.call];
  if (*text == '\0' || *text == ',') return true;
  const char* error = Field(text, ':', length);
  std::uint64_t number = 0;
  if (Number(error, length, number)) {
    fault.error = static_cast<int>(number);
  } else {
    bool named = false;
    for (const ErrnoName& e : kErrnoNames) {
      if (Same(error, length, e.name)) {
        fault.error = e.value;
        named = true;
      }
    }
    if (!named) return false;
  }
  if (*text == '\0' || *text == ',') return true;
  const char* times = Field(text, ':', length);
  return Number(times, length, fault.times);
}

void MapTally(const char* path) {
  const int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  void* shared = MAP_FAILED;
  if (ftruncate(fd, sizeof(Tally)) == 0) {
    shared = mmap(nullptr, sizeof(Tally), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  }
  close(fd);
  if (shared == MAP_FAILED) return;
  auto* mapped = static_cast<Tally*>(shared);
  // Calls counted before the file was mapped (none, unless another thread came
  // first) are carried over.
  for (int c = 0; c < kCalls; ++c) mapped->calls[c].store(own_tally.calls[c].load());
  mapped->injected.store(own_tally.injected.load());
  tally = mapped;
}

// Reads the plan from the environment on the first call of any kind. getenv,
// open and mmap allocate nothing.
void ReadPlan() {
  int expected = 0;
  if (!plan_state.compare_exchange_strong(expected, 1)) return;
  if (const char* path = std::getenv("TRAFFIC_SIGNAL_FAULT_TALLY"); path != nullptr && *path) {
    MapTally(path);
  }
  if (const char* text = std::getenv("TRAFFIC_SIGNAL_FAULTS")) {
    while (*text != '\0' && fault_count < kMostFaults) {
      Fault fault;
      if (ReadFault(text, fault)) faults[fault_count++] = fault;
      while (*text != '\0' && *text != ',') ++text;
      if (*text == ',') ++text;
    }
  }
  plan_state.store(2);
}

// Counts a call of `call`; true (with errno set) when it is to fail.
bool Fails(Call call) {
  if (plan_state.load(std::memory_order_acquire) != 2) ReadPlan();
  if (plan_state.load(std::memory_order_acquire) != 2) return false;
  const std::uint64_t n = tally->calls[call].fetch_add(1) + 1;
  for (int i = 0; i < fault_count; ++i) {
    const Fault& f = faults[i];
    if (f.call != call || n < f.nth || (f.times != 0 && n - f.nth >= f.times)) continue;
    tally->injected.fetch_add(1);
    errno = f.error;
    return true;
  }
  return false;
}

// The next definition of `name` after this library's, looked up once.
void* Next(std::atomic<void*>& slot, const char* name) {
  void* f = slot.load(std::memory_order_acquire);
  if (f == nullptr) {
    f = dlsym(RTLD_NEXT, name);
    slot.store(f, std::memory_order_release);
  }
  return f;
}

#define FORWARD(name, ...)                        \
  static std::atomic<void*> next_##name{nullptr}; \
  return reinterpret_cast<decltype(&::name)>(Next(next_##name, #name))(__VA_ARGS__)

}  // namespace

extern "C" {

void* malloc(size_t size) {
  return Fails(kAlloc) ? nullptr : __libc_malloc(size);
}

void* calloc(size_t count, size_t size) {
  return Fails(kAlloc) ? nullptr : __libc_calloc(count, size);
}

void* realloc(void* pointer, size_t size) {
  // A size of 0 frees; that never fails.
  if (size != 0 && Fails(kAlloc)) return nullptr;
  return __libc_realloc(pointer, size);
}

void* reallocarray(void* pointer, size_t count, size_t size) {
  size_t total = 0;
  if (__builtin_mul_overflow(count, size, &total)) {
    errno = ENOMEM;
    return nullptr;
  }
  return realloc(pointer, total);
}

void* memalign(size_t alignment, size_t size) {
  return Fails(kAlloc) ? nullptr : __libc_memalign(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size) {
  return memalign(alignment, size);
}

int posix_memalign(void** out, size_t alignment, size_t size) {
  if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
  const int saved = errno;
  void* pointer = memalign(alignment, size);
  const int error = pointer == nullptr ? errno : 0;
  errno = saved;
  if (pointer == nullptr) return error;
  *out = pointer;
  return 0;
}

void* valloc(size_t size) {
  return Fails(kAlloc) ? nullptr : __libc_valloc(size);
}

void* pvalloc(size_t size) {
  return Fails(kAlloc) ? nullptr : __libc_pvalloc(size);
}

ssize_t read(int fd, void* buffer, size_t size) {
  if (Fails(kRead)) return -1;
  FORWARD(read, fd, buffer, size);
}

ssize_t __read_chk(int fd, void* buffer, size_t size, size_t) {
  return read(fd, buffer, size);
}

ssize_t readv(int fd, const iovec* vectors, int count) {
  if (Fails(kRead)) return -1;
  FORWARD(readv, fd, vectors, count);
}

ssize_t recv(int fd, void* buffer, size_t size, int flags) {
  if (Fails(kRead)) return -1;
  FORWARD(recv, fd, buffer, size, flags);
}

ssize_t __recv_chk(int fd, void* buffer, size_t size, size_t, int flags) {
  return recv(fd, buffer, size, flags);
}

ssize_t recvfrom(int fd, void* buffer, size_t size, int flags, sockaddr* from, socklen_t* length) {
  if (Fails(kRead)) return -1;
  FORWARD(recvfrom, fd, buffer, size, flags, from, length);
}

ssize_t recvmsg(int fd, msghdr* message, int flags) {
  if (Fails(kRead)) return -1;
  FORWARD(recvmsg, fd, message, flags);
}

ssize_t write(int fd, const void* buffer, size_t size) {
  if (Fails(kWrite)) return -1;
  FORWARD(write, fd, buffer, size);
}

ssize_t writev(int fd, const iovec* vectors, int count) {
  if (Fails(kWrite)) return -1;
  FORWARD(writev, fd, vectors, count);
}

ssize_t send(int fd, const void* buffer, size_t size, int flags) {
  if (Fails(kWrite)) return -1;
  FORWARD(send, fd, buffer, size, flags);
}

ssize_t sendto(int fd, const void* buffer, size_t size, int flags, const sockaddr* to,
               socklen_t length) {
  if (Fails(kWrite)) return -1;
  FORWARD(sendto, fd, buffer, size, flags, to, length);
}

ssize_t sendmsg(int fd, const msghdr* message, int flags) {
  if (Fails(kWrite)) return -1;
  FORWARD(sendmsg, fd, message, flags);
}

int poll(pollfd* fds, nfds_t count, int timeout) {
  if (Fails(kPoll)) return -1;
  FORWARD(poll, fds, count, timeout);
}

int __poll_chk(pollfd* fds, nfds_t count, int timeout, size_t) {
  return poll(fds, count, timeout);
}

int ppoll(pollfd* fds, nfds_t count, const timespec* timeout, const sigset_t* mask) {
  if (Fails(kPoll)) return -1;
  FORWARD(ppoll, fds, count, timeout, mask);
}

int __ppoll_chk(pollfd* fds, nfds_t count, const timespec* timeout, const sigset_t* mask, size_t) {
  return ppoll(fds, count, timeout, mask);
}

int select(int count, fd_set* in, fd_set* out, fd_set* error, timeval* timeout) {
  if (Fails(kPoll)) return -1;
  FORWARD(select, count, in, out, error, timeout);
}

int pselect(int count, fd_set* in, fd_set* out, fd_set* error, const timespec* timeout,
            const sigset_t* mask) {
  if (Fails(kPoll)) return -1;
  FORWARD(pselect, count, in, out, error, timeout, mask);
}

int epoll_wait(int fd, epoll_event* events, int most, int timeout) {
  if (Fails(kPoll)) return -1;
  FORWARD(epoll_wait, fd, events, most, timeout);
}

int epoll_pwait(int fd, epoll_event* events, int most, int timeout, const sigset_t* mask) {
  if (Fails(kPoll)) return -1;
  FORWARD(epoll_pwait, fd, events, most, timeout, mask);
}

int tcsetattr(int fd, int when, const termios* settings) {
  if (Fails(kTcsetattr)) return -1;
  FORWARD(tcsetattr, fd, when, settings);
}

}  // extern "C"
