#pragma once

#include <semaphore.h>

#include <cerrno>
#include <chrono>
#include <ctime>

namespace vornsim {

// now + timeout as the absolute time a timed wait takes: whole seconds
// carried, so the nanoseconds stay below one second. A deadline that kept
// the carry in tv_nsec would be refused, and every tick in the last stretch
// of a second would then come at once.
inline timespec deadlineAfter(timespec now, std::chrono::nanoseconds timeout) {
  constexpr long long kNanosPerSecond = 1'000'000'000;
  const long long total = static_cast<long long>(now.tv_nsec) + timeout.count();
  now.tv_sec += static_cast<time_t>(total / kNanosPerSecond);
  now.tv_nsec = static_cast<long>(total % kNanosPerSecond);
  return now;
}

// A counting wake-up between threads, on a POSIX semaphore: a post with
// nobody waiting costs no system call, a wait that finds a post already
// there costs none either, and a woken waiter takes no lock on its way out
// (a condition variable's waiter does, which costs a futex call on every
// unlock after it).
class Wakeup {
 public:
  Wakeup() { sem_init(&sem_, 0, 0); }
  ~Wakeup() { sem_destroy(&sem_); }
  Wakeup(const Wakeup&) = delete;
  Wakeup& operator=(const Wakeup&) = delete;

  void post() { sem_post(&sem_); }

  void wait() {
    while (sem_wait(&sem_) != 0 && errno == EINTR) {
    }
  }

  // True if a post came (or was there) within timeout, false once it ran out.
  bool waitFor(std::chrono::nanoseconds timeout) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const timespec deadline = deadlineAfter(now, timeout);
    while (sem_clockwait(&sem_, CLOCK_MONOTONIC, &deadline) != 0) {
      if (errno != EINTR) {
        return false;
      }
    }
    return true;
  }

 private:
  sem_t sem_{};
};

}  // namespace vornsim
