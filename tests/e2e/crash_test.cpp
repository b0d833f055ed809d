// A crash on a thread of the program: the terminal given back, then the
// crash signal's status.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "tests/support/e2e_basics.h"
#include "tests/support/proc_stats.h"
#include "tests/support/process.h"
#include "tests/support/program_pane.h"
#include "tests/support/sanitized_build.h"
#include "tests/support/tmux_session.h"

namespace {

using testsupport::kProgramBinary;
using testsupport::kShellSignalBase;
using testsupport::ProgramPane;
using testsupport::waitingInSyscall;
using testsupport::withoutSanitizerSegvHandler;

#if defined(__x86_64__) || defined(__i386__)
// Below the lowest address a process may map: never mapped.
constexpr int kUnmappedStackPointer = 0x100;

// Points a thread's stack pointer at unmapped memory, as a runaway
// recursion leaves it, and lets it run on: its next push or return faults,
// and the kernel can deliver that only on an alternate signal stack.
testing::AssertionResult wreckStackPointer(int tid) {
  if (::ptrace(PTRACE_SEIZE, tid, nullptr, nullptr) != 0) {
    return testing::AssertionFailure() << "ptrace seize: " << std::strerror(errno);
  }
  int status = 0;
  user_regs_struct regs{};
  const bool stopped = ::ptrace(PTRACE_INTERRUPT, tid, nullptr, nullptr) == 0 &&
                       ::waitpid(tid, &status, __WALL) == tid &&
                       ::ptrace(PTRACE_GETREGS, tid, nullptr, &regs) == 0;
#if defined(__x86_64__)
  regs.rsp = kUnmappedStackPointer;
#else
  regs.esp = kUnmappedStackPointer;
#endif
  const bool set = stopped && ::ptrace(PTRACE_SETREGS, tid, nullptr, &regs) == 0;
  ::ptrace(PTRACE_DETACH, tid, nullptr, nullptr);
  if (!set) {
    return testing::AssertionFailure() << "ptrace: " << std::strerror(errno);
  }
  return testing::AssertionSuccess();
}

// A 32-bit process with a 64-bit time_t waits in the time64 forms of the
// calls that take a time.
std::set<long> withTime64Forms(std::set<long> calls) {
#if defined(SYS_futex_time64)
  const std::pair<long, long> forms[] = {{SYS_ppoll, SYS_ppoll_time64},
                                         {SYS_futex, SYS_futex_time64},
                                         {SYS_clock_nanosleep, SYS_clock_nanosleep_time64}};
  for (const auto& [call, time64] : forms) {
    if (calls.contains(call)) {
      calls.insert(time64);
    }
  }
#endif
  return calls;
}

// The thread other than the main one that waits in one of calls.
std::optional<int> threadWaitingIn(int pid, std::set<long> calls) {
  calls = withTime64Forms(std::move(calls));
  std::error_code ignored;
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ignored)) {
    const int tid = std::stoi(entry.path().filename().string());
    const std::optional<long> call = waitingInSyscall(pid, tid);
    if (tid != pid && call && calls.contains(*call)) {
      return tid;
    }
  }
  return std::nullopt;
}
#endif

// A crash on either producer thread gives the terminal back too.
TEST(FaultCrash, StackOverflowOnAProducerThreadGivesTheTerminalBack) {
#if defined(__x86_64__) || defined(__i386__)
  struct Case {
    const char* name;
    std::set<long> waits_in;  // how to tell the thread
  };
  const Case cases[] = {
      {"reader", {SYS_poll, SYS_ppoll}},
      {"tick", {SYS_futex}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramPane pane;
    ASSERT_TRUE(pane.startAndWaitForMainPicture(kProgramBinary, withoutSanitizerSegvHandler()));
    const int pid = pane.pid();
    std::optional<int> tid;
    ASSERT_TRUE(testsupport::waitUntil([&] {
      tid = threadWaitingIn(pid, c.waits_in);
      return tid.has_value();
    }));
    ASSERT_TRUE(wreckStackPointer(*tid));
    pane.session().sendKeys({"a"});  // ends the reader's poll
    EXPECT_EQ(pane.waitForStatus(), kShellSignalBase + SIGSEGV);
    EXPECT_TRUE(pane.terminalGivenBack());
  }
#else
  GTEST_SKIP() << "sets the stack pointer of x86 threads";
#endif
}

}  // namespace
