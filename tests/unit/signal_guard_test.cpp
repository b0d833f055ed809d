#include "term/signal_guard.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <memory>
#include <string>

#include "term/self_pipe.h"
#include "term/signal_state.h"

namespace {

void customHandler(int /*sig*/) {}

using Handler = void (*)(int);

Handler currentHandler(int sig) {
  struct sigaction now {};
  sigaction(sig, nullptr, &now);
  return now.sa_handler;
}

// Sets a handler for the test's duration.
class ScopedHandler {
 public:
  ScopedHandler(int sig, Handler handler) : sig_(sig) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, &previous_);
  }
  ~ScopedHandler() { sigaction(sig_, &previous_, nullptr); }
  ScopedHandler(const ScopedHandler&) = delete;
  ScopedHandler& operator=(const ScopedHandler&) = delete;

 private:
  int sig_;
  struct sigaction previous_ {};
};

stack_t currentStack() {
  stack_t now{};
  sigaltstack(nullptr, &now);
  return now;
}

TEST(SignalGuard, PutsBackEveryHandlerAndTheStackAndKeepsIgnoredSignalsIgnored) {
  const ScopedHandler term(SIGTERM, customHandler);
  const ScopedHandler hup(SIGHUP, SIG_IGN);
  const ScopedHandler winch(SIGWINCH, SIG_DFL);
  const stack_t stack_before = currentStack();
  {
    std::string error;
    const std::unique_ptr<term::SignalGuard> guard = term::SignalGuard::install(error);
    ASSERT_TRUE(guard) << error;
    EXPECT_NE(currentHandler(SIGTERM), customHandler);
    EXPECT_NE(currentHandler(SIGWINCH), SIG_DFL);
    EXPECT_EQ(currentHandler(SIGHUP), SIG_IGN) << "nohup must keep working";
    EXPECT_NE(currentStack().ss_sp, stack_before.ss_sp);
  }
  EXPECT_EQ(currentHandler(SIGTERM), customHandler);
  EXPECT_EQ(currentHandler(SIGHUP), SIG_IGN);
  EXPECT_EQ(currentHandler(SIGWINCH), SIG_DFL);
  EXPECT_EQ(currentStack().ss_sp, stack_before.ss_sp);
  EXPECT_EQ(currentStack().ss_flags, stack_before.ss_flags);
}

// No terminal is claimed here (tty_fd stays -1), so the handler touches none.
TEST(SignalGuard, AResizeSignalAsksClearForTheSizeAndWakesThePoll) {
  term::SignalState& state = term::signalState();
  const term::SelfPipe pipe;
  ASSERT_TRUE(pipe.valid());
  std::string error;
  const std::unique_ptr<term::SignalGuard> guard = term::SignalGuard::install(error);
  ASSERT_TRUE(guard) << error;
  state.notify_fd.store(pipe.writeFd());
  state.resize_pending.store(false);

  raise(SIGWINCH);

  EXPECT_TRUE(state.resize_pending.exchange(false));
  char byte = 0;
  EXPECT_EQ(::read(pipe.readFd(), &byte, 1), 1);
  state.notify_fd.store(-1);
}

}  // namespace
