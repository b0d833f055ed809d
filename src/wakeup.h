#pragma once

#include <semaphore.h>

#include <cerrno>
#include <chrono>
#include <ctime>

namespace vornsim {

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
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    constexpr long kNanosPerSecond = 1'000'000'000;
    const auto total = static_cast<long long>(deadline.tv_nsec) + timeout.count();
    deadline.tv_sec += static_cast<time_t>(total / kNanosPerSecond);
    deadline.tv_nsec = static_cast<long>(total % kNanosPerSecond);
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
