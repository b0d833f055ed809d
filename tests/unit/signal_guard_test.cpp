#include "term/platform/signal_guard.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "term/fd_io.h"
#include "term/platform/capabilities.h"
#include "term/platform/self_pipe.h"
#include "term/platform/signal_state.h"
#include "term/platform/takeover.h"
#include "term/thread.h"
#include "tests/support/pipe_fill.h"
#include "tests/unit/set_mode_hook.h"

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

// No terminal is claimed here (tty_fd stays -1), so the handlers touch none.
// Caught: every signal that would end the process; ignored: those of
// failed writes; left alone: whatever was ignored at start.
TEST(SignalGuard, PutsBackEveryHandlerAndTheStackAndKeepsIgnoredSignalsIgnored) {
  struct Case {
    int sig;
    Handler before;
    Handler held;  // null: the layer's own handler
  };
  const Case cases[] = {
      {SIGTERM, customHandler, nullptr}, {SIGWINCH, SIG_DFL, nullptr},
      {SIGUSR2, SIG_DFL, nullptr},       {SIGRTMAX, SIG_DFL, nullptr},
      {SIGPIPE, SIG_DFL, SIG_IGN},       {SIGXFSZ, customHandler, SIG_IGN},
      {SIGHUP, SIG_IGN, SIG_IGN},        {SIGUSR1, SIG_IGN, SIG_IGN},
      {SIGRTMIN, SIG_IGN, SIG_IGN},
  };
  std::vector<std::unique_ptr<ScopedHandler>> handlers;
  for (const Case& c : cases) {
    handlers.push_back(std::make_unique<ScopedHandler>(c.sig, c.before));
  }
  const stack_t stack_before = currentStack();
  {
    const std::unique_ptr<term::SignalGuard> guard = term::SignalGuard::install();
    for (const Case& c : cases) {
      SCOPED_TRACE(strsignal(c.sig));
      if (c.held == nullptr) {
        EXPECT_NE(currentHandler(c.sig), c.before);
        EXPECT_NE(currentHandler(c.sig), SIG_IGN);
      } else {
        EXPECT_EQ(currentHandler(c.sig), c.held);
      }
    }
    EXPECT_NE(currentStack().ss_sp, stack_before.ss_sp);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(strsignal(c.sig));
    EXPECT_EQ(currentHandler(c.sig), c.before);
  }
  EXPECT_EQ(currentStack().ss_sp, stack_before.ss_sp);
  EXPECT_EQ(currentStack().ss_flags, stack_before.ss_flags);
}

bool blocked(const sigset_t& mask, int sig) {
  return sigismember(&mask, sig) == 1;
}

sigset_t currentMask() {
  sigset_t mask;
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  return mask;
}

// A thread the layer starts holds the terminal's signals from its first
// instruction on and runs with a signal stack of its own; the creator keeps
// its mask.
TEST(ThreadSignals, AStartedThreadHoldsTheSignalsAndHasItsOwnSignalStack) {
  const sigset_t creator_before = currentMask();
  const stack_t creator_stack = currentStack();
  struct Seen {
    sigset_t mask;
    stack_t stack;
  };
  // Shared: the thread may still be inside set_value when get returns.
  const auto seen = std::make_shared<std::promise<Seen>>();
  term::startThread([seen] { seen->set_value(Seen{currentMask(), currentStack()}); });
  const Seen thread = seen->get_future().get();
  for (const int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGALRM, SIGRTMIN, SIGRTMAX,
                        SIGTSTP, SIGCONT, SIGWINCH}) {
    EXPECT_TRUE(blocked(thread.mask, sig)) << strsignal(sig);
  }
  for (const int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) {
    EXPECT_FALSE(blocked(thread.mask, sig))
        << "a held crash signal kills outright: " << strsignal(sig);
  }
  const sigset_t creator_after = currentMask();
  for (int sig = 1; sig < term::kSignalLimit; ++sig) {
    EXPECT_EQ(blocked(creator_after, sig), blocked(creator_before, sig)) << strsignal(sig);
  }
  EXPECT_EQ(thread.stack.ss_flags & SS_DISABLE, 0);
  EXPECT_NE(thread.stack.ss_sp, nullptr);
  EXPECT_NE(thread.stack.ss_sp, creator_stack.ss_sp);
}

// What a handler writes must never wait for a reader that does not come.
TEST(WriteLoop, ALimitedWriteToAFullPipeTimesOutAndTheDescriptorStaysBlocking) {
  std::array<int, 2> fds{};
  ASSERT_EQ(::pipe(fds.data()), 0);
  const term::UniqueFd read_end(fds[0]);
  const term::UniqueFd write_end(fds[1]);
  const int flags = ::fcntl(write_end.get(), F_GETFL);
  ASSERT_EQ(::fcntl(write_end.get(), F_SETFL, flags | O_NONBLOCK), 0);
  testsupport::fillPipe(write_end.get());
  ASSERT_EQ(::fcntl(write_end.get(), F_SETFL, flags), 0);

  EXPECT_EQ(
      term::writeBytes(write_end.get(), "abc", {.limit = std::chrono::milliseconds(20)}).error,
      ETIMEDOUT);
  EXPECT_EQ(::fcntl(write_end.get(), F_GETFL), flags);

  ASSERT_EQ(::fcntl(read_end.get(), F_SETFL, O_NONBLOCK), 0);
  std::array<char, 4096> drained{};
  while (::read(read_end.get(), drained.data(), drained.size()) > 0) {
  }
  EXPECT_EQ(
      term::writeBytes(write_end.get(), "abc", {.limit = std::chrono::milliseconds(20)}).error, 0);
  std::array<char, 3> got{};
  EXPECT_EQ(::read(read_end.get(), got.data(), got.size()), 3);
  EXPECT_EQ(std::string(got.data(), got.size()), "abc");
}

// No terminal is claimed here (tty_fd stays -1), so the handler touches none.
TEST(SignalGuard, AResizeSignalAsksClearForTheSizeAndWakesThePoll) {
  term::SignalState& state = term::signalState();
  const term::SelfPipe pipe;
  const std::unique_ptr<term::SignalGuard> guard = term::SignalGuard::install();
  state.notify_fd.store(pipe.writeFd());
  state.resize_pending.store(false);

  raise(SIGWINCH);

  EXPECT_TRUE(state.resize_pending.exchange(false));
  char byte = 0;
  EXPECT_EQ(::read(pipe.readFd(), &byte, 1), 1);
  state.notify_fd.store(-1);
}

// A second terminal signal raised inside a handler's give-back must wait
// until that handler is done: run at once, it would give the terminal back
// a second time and end the process by the wrong signal.
TEST(SignalGuardDeathTest, ASecondSignalWaitsForTheFirstHandlersGiveBack) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto run = [] {
    int master = -1;
    int slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
      std::_Exit(1);
    }
    term::TakeoverPlan plan;
    plan.tty_fd = slave;
    ::tcgetattr(slave, &plan.saved);
    const auto claim = term::SignalStateClaim::claim(plan, term::builtinCapabilities());
    const auto guard = term::SignalGuard::install();
    const auto takeover = term::Takeover::begin();
    testsupport::runAfterNextSetMode(+[] { raise(SIGHUP); });
    raise(SIGTERM);
  };
  EXPECT_EXIT(run(), testing::KilledBySignal(SIGTERM), "");
}

}  // namespace
