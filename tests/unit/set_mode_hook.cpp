#include "tests/unit/set_mode_hook.h"

#include <dlfcn.h>
#include <termios.h>

#include <atomic>

namespace {

std::atomic<void (*)()> g_after_set_mode{nullptr};

}  // namespace

namespace testsupport {

void runAfterNextSetMode(void (*hook)()) {
  g_after_set_mode.store(hook);
}

}  // namespace testsupport

// The system header names its parameters with reserved names.
// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
extern "C" int tcsetattr(int fd, int when, const termios* mode) noexcept {
  using Real = int (*)(int, int, const termios*);
  static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "tcsetattr"));
  const int result = real(fd, when, mode);
  if (void (*after)() = g_after_set_mode.exchange(nullptr); after != nullptr) {
    after();
  }
  return result;
}
