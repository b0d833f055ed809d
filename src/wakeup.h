#pragma once

#include <semaphore.h>

#include <cerrno>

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

 private:
  sem_t sem_{};
};

}  // namespace vornsim
