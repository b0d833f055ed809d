// Preloaded into the program under test (LD_PRELOAD), it makes exactly one
// call fail (or, lasting, every one from then on), as its environment says:
//   VORNSIM_FAULT_CALL       tcsetattr, tcgetattr, open, write, fcntl (its
//                            F_GETFL and F_SETFL only), or alloc (malloc,
//                            calloc, realloc, aligned_alloc, memalign,
//                            posix_memalign)
//   VORNSIM_FAULT_NTH        which of the matching calls fails, from 1 (1)
//   VORNSIM_FAULT_ERRNO      the errno it fails with (ENOMEM)
//   VORNSIM_FAULT_ON         for open, the path; for write, "tty", "pipe"
//                            or "file" (a regular one)
//   VORNSIM_FAULT_AFTER      calls count only once this call (tcsetattr,
//   VORNSIM_FAULT_AFTER_NTH  tcgetattr, open or write) has returned this
//                            many times (1)
//   VORNSIM_FAULT_MARK       a file created as the call fails, so a test
//                            knows the fault was reached
//   VORNSIM_FAULT_LASTING    "1": every matching call from the nth on fails
//   VORNSIM_FAULT_CONTAINING for write, only calls whose bytes hold this
//                            text count
//   VORNSIM_FAULT_SHORT      "1": for write, the first call to fail writes
//                            half its bytes instead, as a disk that fills
//                            up in the middle of them does
// A write made to fail with an errno of 0 returns 0 (no progress).
// A lasting fault, set on its own:
//   VORNSIM_FAULT_READ_ERRNO     every read of a terminal fails with this
//                                errno, once the file VORNSIM_FAULT_READ_ARMED
//                                exists (from the start when unset)
// Apart from the faults, it can raise a signal at one instant:
//   VORNSIM_RAISE_AFTER_RAW  the signal raised on the calling thread as soon
//                            as the first tcsetattr that turns line input
//                            off (raw mode) has returned
// The wrappers run inside signal handlers too: atomics and system calls
// only, and everything from the environment read once, at load.

// The checked forms of open are inline definitions that would clash with
// the wrapper's own.
#undef _FORTIFY_SOURCE

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

// glibc's allocator under its own names: reaching it needs no dlsym, which
// may allocate itself.
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* ptr, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
}

namespace {

enum class Call { kNone, kTcsetattr, kTcgetattr, kOpen, kWrite, kAlloc, kFcntl };
enum class FdKind { kAny, kTty, kPipe, kFile };

struct Fault {
  Call call = Call::kNone;
  long nth = 1;
  int err = 0;
  const char* path = nullptr;  // open: only this path
  FdKind fd_kind = FdKind::kAny;
  Call after = Call::kNone;
  long after_nth = 1;
  const char* mark = nullptr;
  bool lasting = false;
  const char* containing = nullptr;  // write: only bytes that hold this
  bool short_write = false;
};

using TcsetattrFn = int (*)(int, int, const termios*);
using TcgetattrFn = int (*)(int, termios*);
using OpenFn = int (*)(const char*, int, ...);
using WriteFn = ssize_t (*)(int, const void*, size_t);
using ReadFn = ssize_t (*)(int, void*, size_t);
using FcntlFn = int (*)(int, int, ...);

// Set once at load, before the program's main; read-only afterwards.
Fault fault;
TcsetattrFn real_tcsetattr = nullptr;
TcgetattrFn real_tcgetattr = nullptr;
OpenFn real_open = nullptr;
WriteFn real_write = nullptr;
ReadFn real_read = nullptr;

struct LastingFaults {
  int read_errno = 0;
  const char* read_armed = nullptr;
};
LastingFaults lasting;
FcntlFn real_fcntl = nullptr;

std::atomic<long> matching_calls{0};
std::atomic<long> after_calls{0};
std::atomic<bool> short_written{false};

Call callNamed(const char* name) {
  struct Named {
    const char* name;
    Call call;
  };
  constexpr Named kNames[] = {{"tcsetattr", Call::kTcsetattr}, {"tcgetattr", Call::kTcgetattr},
                              {"open", Call::kOpen},           {"write", Call::kWrite},
                              {"alloc", Call::kAlloc},         {"fcntl", Call::kFcntl}};
  for (const Named& n : kNames) {
    if (name != nullptr && std::strcmp(name, n.name) == 0) {
      return n.call;
    }
  }
  return Call::kNone;
}

long numberOr(const char* name, long fallback) {
  const char* text = std::getenv(name);
  return text != nullptr ? std::strtol(text, nullptr, 10) : fallback;
}

template <typename Fn>
Fn next(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

// At load, before the program's main; what dlsym allocates comes before the
// fault is set, so counting starts here.
__attribute__((constructor)) void load() {
  real_tcsetattr = next<TcsetattrFn>("tcsetattr");
  real_tcgetattr = next<TcgetattrFn>("tcgetattr");
  real_open = next<OpenFn>("open");
  real_write = next<WriteFn>("write");
  real_read = next<ReadFn>("read");
  lasting.read_errno = static_cast<int>(numberOr("VORNSIM_FAULT_READ_ERRNO", 0));
  lasting.read_armed = std::getenv("VORNSIM_FAULT_READ_ARMED");
  real_fcntl = next<FcntlFn>("fcntl");
  Fault f;
  f.nth = numberOr("VORNSIM_FAULT_NTH", 1);
  f.err = static_cast<int>(numberOr("VORNSIM_FAULT_ERRNO", ENOMEM));
  const char* on = std::getenv("VORNSIM_FAULT_ON");
  if (on != nullptr && std::strcmp(on, "tty") == 0) {
    f.fd_kind = FdKind::kTty;
  } else if (on != nullptr && std::strcmp(on, "pipe") == 0) {
    f.fd_kind = FdKind::kPipe;
  } else if (on != nullptr && std::strcmp(on, "file") == 0) {
    f.fd_kind = FdKind::kFile;
  } else {
    f.path = on;
  }
  f.after = callNamed(std::getenv("VORNSIM_FAULT_AFTER"));
  f.after_nth = numberOr("VORNSIM_FAULT_AFTER_NTH", 1);
  f.mark = std::getenv("VORNSIM_FAULT_MARK");
  f.lasting = numberOr("VORNSIM_FAULT_LASTING", 0) != 0;
  f.containing = std::getenv("VORNSIM_FAULT_CONTAINING");
  f.short_write = numberOr("VORNSIM_FAULT_SHORT", 0) != 0;
  f.call = callNamed(std::getenv("VORNSIM_FAULT_CALL"));
  fault = f;
}

// --- A signal raised right after raw mode is set ---

// Set once at load; 0: none.
int raise_after_raw = 0;
std::atomic<bool> raised_after_raw{false};

__attribute__((constructor)) void loadRaise() {
  raise_after_raw = static_cast<int>(numberOr("VORNSIM_RAISE_AFTER_RAW", 0));
}

// Async-signal-safe.
void raiseIfRawModeSet(const termios* t, int result) {
  if (raise_after_raw != 0 && result == 0 && (t->c_lflag & ICANON) == 0 &&
      !raised_after_raw.exchange(true)) {
    ::raise(raise_after_raw);
  }
}

// --- Faults ---

bool isTty(int fd) {
  termios ignored{};
  return ::ioctl(fd, TCGETS, &ignored) == 0;
}

bool fdMatches(int fd) {
  if (fault.fd_kind == FdKind::kTty) {
    return isTty(fd);
  }
  if (fault.fd_kind == FdKind::kPipe || fault.fd_kind == FdKind::kFile) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
      return false;
    }
    return fault.fd_kind == FdKind::kPipe ? S_ISFIFO(info.st_mode) : S_ISREG(info.st_mode);
  }
  return true;
}

// Async-signal-safe.
bool readFailsNow(int fd) {
  return lasting.read_errno != 0 &&
         (lasting.read_armed == nullptr || ::access(lasting.read_armed, F_OK) == 0) && isTty(fd);
}

// Whether this call is the one to fail; sets errno when it is.
// Async-signal-safe.
bool failsNow(Call call) {
  if (call != fault.call || (fault.after != Call::kNone && after_calls.load() < fault.after_nth)) {
    return false;
  }
  const long nth = matching_calls.fetch_add(1) + 1;
  if (fault.lasting ? nth < fault.nth : nth != fault.nth) {
    return false;
  }
  if (fault.mark != nullptr) {
    const int fd = real_open(fault.mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
    }
  }
  errno = fault.err;
  return true;
}

// Async-signal-safe.
void returned(Call call) {
  if (call == fault.after) {
    after_calls.fetch_add(1);
  }
}

int openPath(const char* path, int flags, mode_t mode) {
  if ((fault.path == nullptr || std::strcmp(path, fault.path) == 0) && failsNow(Call::kOpen)) {
    return -1;
  }
  const int fd = real_open(path, flags, mode);
  returned(Call::kOpen);
  return fd;
}

mode_t modeArgument(int flags, va_list args) {
  const bool has_mode = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
  return has_mode ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

}  // namespace

extern "C" int tcsetattr(int fd, int when, const termios* t) noexcept {
  if (failsNow(Call::kTcsetattr)) {
    return -1;
  }
  const int result = real_tcsetattr(fd, when, t);
  returned(Call::kTcsetattr);
  raiseIfRawModeSet(t, result);
  return result;
}

extern "C" int tcgetattr(int fd, termios* t) noexcept {
  if (failsNow(Call::kTcgetattr)) {
    return -1;
  }
  const int result = real_tcgetattr(fd, t);
  returned(Call::kTcgetattr);
  return result;
}

extern "C" int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = modeArgument(flags, args);
  va_end(args);
  return openPath(path, flags, mode);
}

// On a 64-bit system the same call under another name.
extern "C" int open64(const char* path, int flags, ...) __attribute__((alias("open")));

// The checked form _FORTIFY_SOURCE calls when the flags are not constant.
extern "C" int __open_2(const char* path, int flags) {
  return openPath(path, flags, 0);
}

extern "C" int __open64_2(const char* path, int flags) __attribute__((alias("__open_2")));

namespace {

// Async-signal-safe.
bool holdsText(const void* data, size_t size) {
  return fault.containing == nullptr ||
         ::memmem(data, size, fault.containing, std::strlen(fault.containing)) != nullptr;
}

}  // namespace

extern "C" ssize_t write(int fd, const void* data, size_t size) {
  if (fault.call == Call::kWrite && fdMatches(fd) && holdsText(data, size) &&
      failsNow(Call::kWrite)) {
    if (fault.short_write && !short_written.exchange(true)) {
      return real_write(fd, data, size / 2);
    }
    return fault.err == 0 ? 0 : -1;
  }
  const ssize_t result = real_write(fd, data, size);
  returned(Call::kWrite);
  return result;
}

extern "C" ssize_t read(int fd, void* data, size_t size) {
  if (readFailsNow(fd)) {
    errno = lasting.read_errno;
    return -1;
  }
  return real_read(fd, data, size);
}

extern "C" void* malloc(size_t size) noexcept {
  return failsNow(Call::kAlloc) ? nullptr : __libc_malloc(size);
}

extern "C" void* calloc(size_t count, size_t size) noexcept {
  return failsNow(Call::kAlloc) ? nullptr : __libc_calloc(count, size);
}

extern "C" void* realloc(void* ptr, size_t size) noexcept {
  return failsNow(Call::kAlloc) ? nullptr : __libc_realloc(ptr, size);
}

extern "C" void* aligned_alloc(size_t alignment, size_t size) noexcept {
  return failsNow(Call::kAlloc) ? nullptr : __libc_memalign(alignment, size);
}

extern "C" void* memalign(size_t alignment, size_t size) noexcept {
  return failsNow(Call::kAlloc) ? nullptr : __libc_memalign(alignment, size);
}

extern "C" int posix_memalign(void** out, size_t alignment, size_t size) noexcept {
  if (failsNow(Call::kAlloc)) {
    return ENOMEM;
  }
  void* p = __libc_memalign(alignment, size);
  if (p == nullptr) {
    return ENOMEM;
  }
  *out = p;
  return 0;
}

// Only the flag calls count: the brief write of a give-back makes them.
extern "C" int fcntl(int fd, int cmd, ...) {
  va_list args;
  va_start(args, cmd);
  const long arg = va_arg(args, long);
  va_end(args);
  if ((cmd == F_GETFL || cmd == F_SETFL) && failsNow(Call::kFcntl)) {
    return -1;
  }
  return real_fcntl(fd, cmd, arg);
}

extern "C" int fcntl64(int fd, int cmd, ...) __attribute__((alias("fcntl")));
// What a 32-bit build with 64-bit time_t calls in fcntl's place.
// NOLINTNEXTLINE(bugprone-reserved-identifier): the C library's own name.
extern "C" int __fcntl_time64(int fd, int cmd, ...) __attribute__((alias("fcntl")));
