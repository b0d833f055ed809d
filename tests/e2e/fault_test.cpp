// Signals, hang-ups, a failing log, floods of input and of resizes, and
// extreme pane sizes: the program must survive or end cleanly, and always
// leave the terminal as it found it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "term/fd_io.h"
#include "tests/e2e/built_binaries.h"
#include "tests/support/file_text.h"
#include "tests/support/main_screen_picture.h"
#include "tests/support/pipe_fill.h"
#include "tests/support/proc_stats.h"
#include "tests/support/process.h"
#include "tests/support/program_pane.h"
#include "tests/support/sanitized_build.h"
#include "tests/support/terminfo_entry.h"
#include "tests/support/tmux_session.h"

namespace {

using namespace std::chrono_literals;
using testsupport::kProgramBinary;
using testsupport::kShellSignalBase;
using testsupport::ProgramOptions;
using testsupport::ProgramPane;

// A sanitizer reports a SIGSEGV, even a sent one, as a crash of its own and
// exits with its own status; without its handler the program's shows.
testsupport::EnvChanges withoutSanitizerSegvHandler() {
  testsupport::EnvChanges env;
  for (const char* name : {"ASAN_OPTIONS", "TSAN_OPTIONS"}) {
    const char* current = std::getenv(name);
    const std::string options = current != nullptr ? std::string(current) + ":" : std::string();
    env.emplace_back(name, options + "handle_segv=0");
  }
  return env;
}

// Every signal whose default action ends the process, crashes and
// real-time signals included.
TEST(FaultSignals, FatalSignalsFromOutsideKillItButGiveTheTerminalBack) {
  struct Case {
    int sig;
    const char* name;
  };
  const Case cases[] = {
      {SIGTERM, "SIGTERM"},         {SIGHUP, "SIGHUP"},     {SIGINT, "SIGINT"},
      {SIGQUIT, "SIGQUIT"},         {SIGSEGV, "SIGSEGV"},   {SIGUSR1, "SIGUSR1"},
      {SIGUSR2, "SIGUSR2"},         {SIGALRM, "SIGALRM"},   {SIGVTALRM, "SIGVTALRM"},
      {SIGPROF, "SIGPROF"},         {SIGXCPU, "SIGXCPU"},   {SIGSYS, "SIGSYS"},
      {SIGTRAP, "SIGTRAP"},         {SIGIO, "SIGIO"},       {SIGPWR, "SIGPWR"},
      {SIGSTKFLT, "SIGSTKFLT"},     {SIGRTMIN, "SIGRTMIN"}, {SIGRTMIN + 1, "SIGRTMIN+1"},
      {SIGRTMAX - 1, "SIGRTMAX-1"}, {SIGRTMAX, "SIGRTMAX"},
  };
  for (const auto& [sig, name] : cases) {
    SCOPED_TRACE(name);
    ProgramPane pane;
    ASSERT_TRUE(pane.startAndWaitForMainPicture(kProgramBinary, withoutSanitizerSegvHandler()));
    ASSERT_TRUE(pane.sendSignal(sig));
    EXPECT_EQ(pane.waitForStatus(), kShellSignalBase + sig) << "it must die by the signal";
    EXPECT_TRUE(pane.terminalGivenBack());
  }
}

// Stopped, the program gives the terminal back; on SIGCONT it takes it again
// and paints the whole picture onto the fresh alternate screen. Run as a
// shell's job (a group of its own) it must stop. In the wrapper's group,
// which is orphaned, some kernels drop the stop: then it must take the
// terminal back at once and go on.
TEST(FaultSignals, StopGivesTheTerminalBackAndContinueRepaintsTheWholePicture) {
  constexpr auto kDroppedStopWait = 2s;
  for (const bool own_group : {true, false}) {
    SCOPED_TRACE(own_group ? "own process group" : "orphaned process group");
    ProgramPane pane(ProgramOptions{.own_process_group = own_group});
    ASSERT_TRUE(pane.startAndWaitForMainPicture(kProgramBinary));
    const int pid = pane.pid();
    ASSERT_TRUE(pane.sendSignal(SIGTSTP));
    const bool stopped =
        testsupport::waitUntil([&] { return testsupport::processState(pid) == 'T'; },
                               own_group ? testsupport::kPaneTimeout : kDroppedStopWait);
    if (own_group || stopped) {
      ASSERT_TRUE(stopped) << "state " << testsupport::processState(pid).value_or('?');
      EXPECT_TRUE(pane.terminalGivenBackWhileStopped());
      ASSERT_TRUE(pane.sendSignal(SIGCONT));
    }
    // Same size, so only the repaint after the take-over can fill the
    // alternate screen, which tmux blanks on entry.
    EXPECT_TRUE(pane.showsMainPicture());
    EXPECT_TRUE(pane.alternateScreen());
    EXPECT_NE(pane.sttyNow(), pane.record().before()) << "not in raw mode again";
    EXPECT_TRUE(pane.leaveWithEscape());
  }
}

// Closing the pane hangs up the terminal. With SIGHUP ignored the program
// learns of it only from its reads, and must end rather than spin on them.
TEST(FaultHangup, KilledPaneEndsTheProgramWithinASecond) {
  for (const bool ignore_hangup : {false, true}) {
    SCOPED_TRACE(ignore_hangup ? "SIGHUP ignored" : "SIGHUP default");
    ProgramPane pane(ProgramOptions{.ignore_hangup = ignore_hangup});
    ASSERT_TRUE(pane.startAndWaitForMainPicture(kProgramBinary));
    const int pid = pane.pid();
    pane.session().killPane();
    EXPECT_TRUE(testsupport::waitUntil([&] { return !testsupport::processAlive(pid); }, 1s))
        << "still there, state " << testsupport::processState(pid).value_or('?');
  }
}

// --- Signals it must survive, and the ways out that do not wait ---

// A script beside the pane's working directory that runs the program.
std::string writeLauncher(const ProgramPane& pane, const std::string& script) {
  const std::filesystem::path launcher = pane.workDir().parent_path() / "launcher";
  std::ofstream(launcher) << script;
  std::filesystem::permissions(launcher, std::filesystem::perms::owner_all);
  return launcher.string();
}

// SIGPIPE and SIGXFSZ come from the program's own writes to a closed pipe
// or past the file size limit; they must make those writes fail, not end
// it, even when sent from outside.
TEST(FaultSignals, SignalsOfFailedWritesFromOutsideLeaveItRunning) {
  struct Case {
    int sig;
    const char* name;
  };
  for (const auto& [sig, name] : {Case{SIGPIPE, "SIGPIPE"}, Case{SIGXFSZ, "SIGXFSZ"}}) {
    SCOPED_TRACE(name);
    ProgramPane pane;
    ASSERT_TRUE(pane.startAndWaitForMainPicture(kProgramBinary));
    ASSERT_TRUE(pane.sendSignal(sig));
    // Delivered long before the key has come through tmux and the reader.
    EXPECT_TRUE(pane.leaveWithEscape());
  }
}

// The log runs into the file size limit some seconds in (sooner in
// bash's units than in sh's, so bash); from then on every log write fails
// with EFBIG, and drawing must go on.
TEST(FaultLimits, LogReachingTheFileSizeLimitKeepsTheProgramDrawing) {
  constexpr std::uintmax_t kLimitBytes = std::uintmax_t{8} * 1024;
  constexpr std::chrono::seconds kFillTimeout{90};
  ProgramPane pane;
  const std::string launcher =
      writeLauncher(pane, std::string("#!/bin/bash\nulimit -f 8\nexec '") + kProgramBinary + "'\n");
  ASSERT_TRUE(pane.startAndWaitForMainPicture(launcher));
  const int pid = pane.pid();
  const std::filesystem::path log = pane.workDir() / "vornsim_log";
  ASSERT_TRUE(testsupport::waitUntil(
      [&] {
        std::error_code ignored;
        return std::filesystem::file_size(log, ignored) >= kLimitBytes ||
               !testsupport::processAlive(pid);
      },
      kFillTimeout));
  // Some draws after the limit, each with its failed writes.
  std::this_thread::sleep_for(1s);
  ASSERT_TRUE(testsupport::processAlive(pid)) << "status " << pane.waitForStatus().value_or(-1);
  pane.session().resize(50, 30);
  EXPECT_TRUE(pane.showsPicture(testsupport::mainScreenPicture(50, 30)));
  EXPECT_TRUE(pane.leaveWithEscape());
}

// Output stopped on the pane's terminal, as a terminal that no longer reads
// leaves it: every write to it waits. Resumed on destruction.
class StoppedOutput {
 public:
  explicit StoppedOutput(const std::string& tty)
      : fd_(::open(tty.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC)) {
    stopped_ = fd_ >= 0 && ::tcflow(fd_, TCOOFF) == 0;
  }
  ~StoppedOutput() {
    resume();
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  StoppedOutput(const StoppedOutput&) = delete;
  StoppedOutput& operator=(const StoppedOutput&) = delete;

  bool stopped() const { return stopped_; }
  void resume() {
    if (stopped_) {
      ::tcflow(fd_, TCOON);
      stopped_ = false;
    }
  }

 private:
  int fd_;
  bool stopped_ = false;
};

// The system call a thread waits in, from /proc; none while it runs.
std::optional<long> waitingInSyscall(int pid, int tid) {
  const std::string text = testsupport::readFile("/proc/" + std::to_string(pid) + "/task/" +
                                                 std::to_string(tid) + "/syscall");
  if (text.empty() || text.starts_with("running")) {
    return std::nullopt;
  }
  return std::stol(text);
}

// A termination signal must end the program at once even while a frame's
// write waits for the terminal: its settings are restored without waiting
// for output to drain. The leave sequence cannot get through while output
// is stopped, so the screen is not checked.
TEST(FaultStall, TerminationSignalsEndItWhileTheTerminalDoesNotRead) {
  constexpr auto kDeathBound = 2s;
  struct Case {
    int sig;
    const char* name;
  };
  const Case cases[] = {{SIGTERM, "SIGTERM"},
                        {SIGHUP, "SIGHUP"},
                        {SIGINT, "SIGINT"},
                        {SIGQUIT, "SIGQUIT"},
                        {SIGUSR1, "SIGUSR1"}};
  for (const auto& [sig, name] : cases) {
    SCOPED_TRACE(name);
    ProgramPane pane;
    ASSERT_TRUE(pane.startAndWaitForMainPicture(kProgramBinary));
    const int pid = pane.pid();
    StoppedOutput stall(pane.session().paneTty());
    ASSERT_TRUE(stall.stopped());
    pane.session().resize(60, 20);  // a frame that cannot go out
    ASSERT_TRUE(testsupport::waitUntil([&] { return waitingInSyscall(pid, pid) == SYS_write; }))
        << "the frame's write does not wait";
    ASSERT_TRUE(pane.sendSignal(sig));
    EXPECT_TRUE(
        testsupport::waitUntil([&] { return !testsupport::processAlive(pid); }, kDeathBound))
        << "still there while the terminal does not read";
    EXPECT_EQ(pane.sttyNow(), pane.record().before()) << "settings not restored at once";
    stall.resume();
    EXPECT_EQ(pane.waitForStatus(), kShellSignalBase + sig);
  }
}

#if defined(__x86_64__)
// Below the lowest address a process may map: never mapped.
constexpr unsigned long long kUnmappedStackPointer = 0x100;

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
  regs.rsp = kUnmappedStackPointer;
  const bool set = stopped && ::ptrace(PTRACE_SETREGS, tid, nullptr, &regs) == 0;
  ::ptrace(PTRACE_DETACH, tid, nullptr, nullptr);
  if (!set) {
    return testing::AssertionFailure() << "ptrace: " << std::strerror(errno);
  }
  return testing::AssertionSuccess();
}

// The thread other than the main one that waits in one of calls.
std::optional<int> threadWaitingIn(int pid, const std::set<long>& calls) {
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
#if defined(__x86_64__)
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
  GTEST_SKIP() << "sets the stack pointer of x86-64 threads";
#endif
}

// Under nohup no SIGHUP comes; the hangup shows only as the terminal's end.
// That is no way to leave: status 2 and a line that says why, as for every
// other failure.
TEST(FaultHangup, UnderNohupALostTerminalEndsWithStatusTwoAndSaysSo) {
  ProgramPane pane(ProgramOptions{.ignore_hangup = true});
  // The pane's own recorder dies with the pane; this one ignores the
  // hangup too and keeps the status (written aside, so it appears whole).
  const std::string status_file = (pane.workDir() / "status").string();
  const std::string launcher = writeLauncher(
      pane, std::string("#!/bin/sh\n'") + kProgramBinary + "'\necho $? >'" + status_file +
                ".tmp'\nmv '" + status_file + ".tmp' '" + status_file + "'\n");
  ASSERT_TRUE(pane.startAndWaitForMainPicture(launcher));
  pane.session().killPane();
  ASSERT_TRUE(testsupport::waitUntil([&] { return std::filesystem::exists(status_file); }));
  EXPECT_EQ(testsupport::readFile(status_file), "2\n");
  EXPECT_EQ(pane.stderrText(), "vornsim: the terminal hung up\n");
}

// Every log write fails with ENOSPC; drawing must go on regardless.
TEST(FaultLog, FullDiskLogKeepsTheProgramDrawing) {
  ProgramPane pane;
  std::filesystem::create_symlink("/dev/full", pane.workDir() / "vornsim_log");
  ASSERT_TRUE(pane.startAndWaitForMainPicture(kProgramBinary));
  std::this_thread::sleep_for(1s);  // some sixteen draws, each with failed writes
  ASSERT_TRUE(testsupport::processAlive(pane.pid()));
  pane.session().resize(50, 30);
  EXPECT_TRUE(pane.showsPicture(testsupport::mainScreenPicture(50, 30)));
  EXPECT_TRUE(pane.leaveWithEscape());
}

// Random bytes, none of which may end the program or open the About screen:
// no Ctrl+C, Ctrl+Z, Esc (so no escape sequence) or '?'. Every key they
// make costs a redraw, so consuming them takes a while.
std::string randomInput(std::size_t size) {
  constexpr unsigned kSeed = 20240611;
  constexpr std::string_view kExcluded{"\x03\x1a\x1b?", 4};
  std::mt19937 generator(kSeed);
  std::uniform_int_distribution<int> byte(0, 255);
  std::string out;
  out.reserve(size);
  while (out.size() < size) {
    const char c = static_cast<char>(byte(generator));
    if (kExcluded.find(c) == std::string_view::npos) {
      out.push_back(c);
    }
  }
  return out;
}

// Sanitized builds take a small part of the bytes.
TEST(FaultInput, MegabyteOfRandomBytesIsConsumedInBoundedMemory) {
  constexpr std::size_t kInputSize = testsupport::kSanitizedBuild ? 32 << 10 : 1 << 20;
  constexpr long kRssBoundKib = 64L * 1024;
  constexpr std::chrono::seconds kConsumeTimeout{240};
  ProgramPane pane;
  // Each key redraws and logs; the lines are of no interest here.
  std::filesystem::create_symlink("/dev/null", pane.workDir() / "vornsim_log");
  ASSERT_TRUE(pane.startAndWaitForMainPicture(kProgramBinary));
  const int pid = pane.pid();
  const std::filesystem::path input = pane.workDir() / "input.bin";
  std::ofstream(input, std::ios::binary) << randomInput(kInputSize);
  ASSERT_EQ(pane.session().tmux({"load-buffer", "-b", "noise", input.string()}).status, 0);
  ASSERT_EQ(pane.session().tmux({"paste-buffer", "-d", "-r", "-b", "noise", "-t", "main"}).status,
            0);
  // Keys are handled in order, so the About screen shows only once every
  // byte before the '?' has been taken.
  pane.session().sendText("?");
  long peak_kib = 0;
  const bool consumed = testsupport::waitUntil(
      [&] {
        peak_kib = std::max(peak_kib, testsupport::residentKib(pid).value_or(0));
        return !testsupport::processAlive(pid) ||
               pane.session().captureText().find("Press any key to return to emulator") !=
                   std::string::npos;
      },
      kConsumeTimeout);
  ASSERT_TRUE(testsupport::processAlive(pid)) << "status " << pane.waitForStatus().value_or(-1);
  ASSERT_TRUE(consumed);
  RecordProperty("peak_rss_kib", std::to_string(peak_kib));
  if (!testsupport::kSanitizedBuild) {
    EXPECT_LT(peak_kib, kRssBoundKib);
  }
  pane.session().sendKeys({"Escape"});
  EXPECT_TRUE(pane.showsMainPicture());
  EXPECT_TRUE(pane.leaveWithEscape());
}

// The final size is larger than the first on purpose: tmux then brings
// lines of the alternate screen wider than the first width back onto the
// shell's screen, unless the program blanks the alternate screen before it
// leaves it.
TEST(FaultResize, BurstOfResizesEndsInACorrectPictureAtTheFinalSize) {
  constexpr int kResizes = 200;
  constexpr unsigned kSeed = 7;
  constexpr int kFinalWidth = 97;
  constexpr int kFinalHeight = 31;
  constexpr int kMaxBurstWidth = 250;
  constexpr int kMaxBurstHeight = 80;
  ProgramPane pane;
  ASSERT_TRUE(pane.startAndWaitForMainPicture(kProgramBinary));
  std::mt19937 generator(kSeed);
  std::uniform_int_distribution<int> width(1, kMaxBurstWidth);
  std::uniform_int_distribution<int> height(1, kMaxBurstHeight);
  // One tmux command line, so the resizes come as fast as tmux can make them.
  std::vector<std::string> burst;
  for (int i = 0; i < kResizes; ++i) {
    burst.insert(burst.end(),
                 {"resize-window", "-t", "main", "-x", std::to_string(width(generator)), "-y",
                  std::to_string(height(generator)), ";"});
  }
  burst.insert(burst.end(), {"resize-window", "-t", "main", "-x", std::to_string(kFinalWidth), "-y",
                             std::to_string(kFinalHeight)});
  ASSERT_EQ(pane.session().tmux(burst).status, 0);
  EXPECT_TRUE(pane.showsPicture(testsupport::mainScreenPicture(kFinalWidth, kFinalHeight)));
  EXPECT_TRUE(pane.leaveWithEscape());
}

// Resizes that come and go between two reads of the size (wider, then back)
// leave the program at its old size while the terminal may have dropped
// what the smaller size cut off. Blanking the pane behind the program's
// back stands in for that loss: a resize notice must repaint everything.
TEST(FaultResize, ResizeNoticeAtTheSameSizeRepaintsTheWholePicture) {
  ProgramPane pane;
  ASSERT_TRUE(pane.startAndWaitForMainPicture(kProgramBinary));
  const term::UniqueFd tty(
      ::open(pane.session().paneTty().c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
  ASSERT_TRUE(tty.valid()) << std::strerror(errno);
  ASSERT_EQ(term::writeAll(tty.get(), "\x1b[H\x1b[2J"), 0);
  ASSERT_TRUE(testsupport::waitUntil([&] {
    return pane.session().captureText().find("\u250C") == std::string::npos;
  })) << "the pane was not blanked";
  ASSERT_TRUE(pane.sendSignal(SIGWINCH));
  EXPECT_TRUE(pane.showsMainPicture());
  EXPECT_TRUE(pane.leaveWithEscape());
}

TEST(FaultSizes, TinyAndHugePanesDrawWhatFitsAndEscStillEnds) {
  struct Case {
    int width;
    int height;
  };
  for (const Case c : {Case{1, 1}, Case{2, 3}, Case{500, 200}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    ProgramPane pane(ProgramOptions{.width = c.width, .height = c.height});
    ASSERT_EQ(pane.start(kProgramBinary), "");
    ASSERT_EQ(pane.session().paneWidth(), c.width) << "tmux would not make this size";
    ASSERT_EQ(pane.session().paneHeight(), c.height) << "tmux would not make this size";
    EXPECT_TRUE(pane.showsPicture(testsupport::mainScreenPicture(c.width, c.height)));
    EXPECT_TRUE(testsupport::processAlive(pane.pid()));
    pane.session().sendKeys({"Escape"});
    EXPECT_EQ(pane.waitForStatus(), 0);
    EXPECT_EQ(pane.record().before(), pane.record().after());
    EXPECT_FALSE(pane.alternateScreen());
    EXPECT_EQ(pane.stderrText(), "");
  }
}

// The program ended at start with status 2 and exactly this line on
// standard error, the terminal as it was.
testing::AssertionResult abortedWith(const ProgramPane& pane, const std::string& reason) {
  const std::optional<int> status = pane.waitForStatus();
  if (status != 2) {
    return testing::AssertionFailure() << "status " << status.value_or(-1) << ", expected 2";
  }
  if (pane.record().before() != pane.record().after()) {
    return testing::AssertionFailure() << "stty -g before: " << pane.record().before().value_or("")
                                       << "\nafter:  " << pane.record().after().value_or("");
  }
  if (pane.alternateScreen()) {
    return testing::AssertionFailure() << "the alternate screen is still on";
  }
  const std::string expected = "vornsim: " + reason + "\n";
  if (pane.stderrText() != expected) {
    return testing::AssertionFailure() << "standard error: " << pane.stderrText();
  }
  return testing::AssertionSuccess();
}

// Fills the pipe through a descriptor that also holds the FIFO open for
// reading, and never reads: every later write would have to wait.
term::UniqueFd holdAndFill(const std::filesystem::path& fifo) {
  term::UniqueFd fd(::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
  if (fd.valid()) {
    testsupport::fillPipe(fd.get());
  }
  return fd;
}

// A FIFO in the log's place must never hold the program up. Without a
// reader, or once its reader has left, it cannot be opened without waiting:
// status 2 with the reason, after the terminal is given back. A reader that
// never reads fills the pipe (here beforehand, not after half a minute of
// drawing): the lines are dropped and the program answers as ever.
TEST(FaultLogFifo, AFifoInPlaceOfTheLogNeverBlocksTheProgram) {
  enum class Reader { kNone, kWatcherThatLeaves, kHolderThatNeverReads };
  struct Case {
    const char* name;
    Reader reader;
  };
  const Case cases[] = {
      {"no reader", Reader::kNone},
      {"a watcher that leaves", Reader::kWatcherThatLeaves},
      {"a holder that never reads", Reader::kHolderThatNeverReads},
  };
  const std::string cannot_open = "cannot open vornsim_log: No such device or address";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramPane pane;
    const std::filesystem::path fifo = pane.workDir() / "vornsim_log";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0664), 0);
    term::UniqueFd reader;
    if (c.reader == Reader::kWatcherThatLeaves) {
      reader = term::UniqueFd(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    } else if (c.reader == Reader::kHolderThatNeverReads) {
      reader = holdAndFill(fifo);
    }
    ASSERT_EQ(c.reader == Reader::kNone, !reader.valid());
    ASSERT_EQ(pane.start(kProgramBinary), "");
    if (c.reader == Reader::kNone) {
      EXPECT_TRUE(abortedWith(pane, cannot_open));
      continue;
    }
    ASSERT_TRUE(pane.showsMainPicture());
    if (c.reader == Reader::kWatcherThatLeaves) {
      std::array<char, 4096> lines{};
      EXPECT_GT(::read(reader.get(), lines.data(), lines.size()), 0) << "the watcher saw nothing";
      reader = term::UniqueFd();
      EXPECT_TRUE(abortedWith(pane, cannot_open));
    } else {
      EXPECT_TRUE(pane.leaveWithEscape());
    }
  }
}

// A type the layer cannot drive is refused before it touches the terminal.
TEST(FaultTerminalType, ATypeWithoutEcma48CursorAddressingIsRefused) {
  ProgramPane pane;
  ASSERT_EQ(pane.start(kProgramBinary, {{"TERM", "vt52"}}), "");
  EXPECT_TRUE(abortedWith(pane,
                          "terminal type 'vt52' does not take ANSI (ECMA-48) cursor "
                          "addressing"));
  EXPECT_FALSE(std::filesystem::exists(pane.workDir() / "vornsim_log")) << "it drew";
}

// Some entries give Down as ^Z alone, or a function key as ^C; here tmux's
// entry with both. The exit keys must still end the program.
TEST(FaultTerminalType, KeyStringsOfTheEntryNeverTakeTheExitKeys) {
  constexpr const char* kEntry =
      "vorn-shadowed-exits|tmux with Down as ^Z and F1 as ^C,\n"
      "\tkcud1=^Z, kf1=^C, use=tmux-256color,\n";
  for (const char* exit_key : {"C-z", "C-c"}) {
    SCOPED_TRACE(exit_key);
    ProgramPane pane;
    const std::filesystem::path terminfo = pane.workDir() / "terminfo";
    std::filesystem::create_directory(terminfo);
    ASSERT_EQ(testsupport::compileTerminfo(terminfo, kEntry), "");
    ASSERT_TRUE(pane.startAndWaitForMainPicture(
        kProgramBinary, {{"TERMINFO", terminfo.string()}, {"TERM", "vorn-shadowed-exits"}}));
    pane.session().sendKeys({exit_key});
    EXPECT_EQ(pane.waitForStatus(), 0);
    EXPECT_TRUE(pane.terminalGivenBack());
  }
}

}  // namespace
