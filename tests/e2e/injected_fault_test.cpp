// One call of the real program made to fail per row, by a preloaded shim
// (tests/support/fault_shim): whatever fails, the terminal must come back
// exactly, and the status and the line on standard error must say what
// happened. The sweeps fail each matching call of the start in turn, one
// run each, on a pty of the test's own, which starts far quicker than a
// tmux pane; the other rows run in tmux.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "term/fd_io.h"
#include "term/utf8.h"
#include "tests/support/file_text.h"
#include "tests/support/main_screen_picture.h"
#include "tests/support/process.h"
#include "tests/support/program_pane.h"
#include "tests/support/sanitized_build.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmux_session.h"
#include "tests/support/vterm_terminal.h"

namespace {

using namespace std::chrono_literals;
using testsupport::EnvChanges;
using testsupport::ProgramPane;

constexpr const char* kBinary = VORNSIM_BINARY;
constexpr const char* kShim = VORNSIM_FAULT_SHIM;
constexpr const char* kOutOfMemoryLine = "vornsim: out of memory\n";
constexpr const char* kEscape = "\x1b";
// Far more calls than any start makes: a sweep that gets here never ends.
constexpr long kMaxSweepRuns = 2000;

// A sanitizer's runtime must be the first library loaded, and it replaces
// the allocator itself, so a preloaded shim cannot work there.
#define SKIP_UNLESS_PRELOAD_WORKS()                                                    \
  if (testsupport::kSanitizedBuild) {                                                  \
    GTEST_SKIP() << "a sanitized build's runtime leaves no room for a preloaded shim"; \
  }

// What the shim makes fail: the nth call of `call` (see fault_shim.cpp),
// counted once `after` has returned after_nth times.
struct Fault {
  std::string call{};
  long nth = 1;
  int err = EINTR;
  std::string on{};  // open: the path; write: "tty" or "pipe"
  std::string after{};
  long after_nth = 1;
};

// The program's environment for fault; mark appears once it is reached.
EnvChanges faultEnvironment(const Fault& fault, const std::filesystem::path& mark) {
  EnvChanges env{{"LD_PRELOAD", kShim},
                 {"VORNSIM_FAULT_CALL", fault.call},
                 {"VORNSIM_FAULT_NTH", std::to_string(fault.nth)},
                 {"VORNSIM_FAULT_ERRNO", std::to_string(fault.err)},
                 {"VORNSIM_FAULT_MARK", mark.string()}};
  if (!fault.on.empty()) {
    env.emplace_back("VORNSIM_FAULT_ON", fault.on);
  }
  if (!fault.after.empty()) {
    env.emplace_back("VORNSIM_FAULT_AFTER", fault.after);
    env.emplace_back("VORNSIM_FAULT_AFTER_NTH", std::to_string(fault.after_nth));
  }
  return env;
}

// --- Rows in a tmux pane ---

std::filesystem::path markOf(const ProgramPane& pane) {
  return pane.workDir().parent_path() / "fault-reached";
}

// Starts the program through a script that runs prelude, then the program
// with the shim and fault in its environment alone: the pane's shell and
// the wrapper's stty must not fail too.
std::string startWith(ProgramPane& pane, const std::optional<Fault>& fault,
                      const std::string& prelude = "") {
  std::string script = "#!/bin/sh\n" + prelude + "\nexec env";
  if (fault) {
    for (const auto& [name, value] : faultEnvironment(*fault, markOf(pane))) {
      script += " " + name + "='" + value.value_or("") + "'";
    }
  }
  script += std::string(" '") + kBinary + "'\n";
  const std::filesystem::path launcher = pane.workDir().parent_path() / "launcher";
  std::ofstream(launcher) << script;
  std::filesystem::permissions(launcher, std::filesystem::perms::owner_all);
  return pane.start(launcher.string());
}

testing::AssertionResult startsWithPicture(ProgramPane& pane, const std::optional<Fault>& fault) {
  if (const std::string error = startWith(pane, fault); !error.empty()) {
    return testing::AssertionFailure() << "tmux: " << error;
  }
  std::string diff;
  if (!pane.waitForMainPicture(diff)) {
    return testing::AssertionFailure()
           << "no picture; status " << pane.waitForStatus(0ms).value_or(-1) << ", "
           << pane.stderrText() << diff;
  }
  return testing::AssertionSuccess();
}

// Ended with status and, when reason is given, exactly that line on
// standard error; the terminal as the wrapper found it, cursor shown.
testing::AssertionResult endedAndGaveBack(const ProgramPane& pane, int status,
                                          const std::string& reason = "") {
  const std::optional<int> ended = pane.waitForStatus();
  if (ended != status) {
    return testing::AssertionFailure() << "status " << ended.value_or(-1) << ", expected " << status
                                       << "; " << pane.stderrText();
  }
  if (reason.empty()) {
    if (testing::AssertionResult given_back = pane.terminalGivenBack(); !given_back) {
      return given_back;
    }
  } else {
    if (pane.record().before() != pane.record().after()) {
      return testing::AssertionFailure()
             << "stty -g before: " << pane.record().before().value_or("")
             << "\nafter:  " << pane.record().after().value_or("");
    }
    if (pane.alternateScreen()) {
      return testing::AssertionFailure() << "the alternate screen is still on";
    }
    if (pane.stderrText() != "vornsim: " + reason + "\n") {
      return testing::AssertionFailure() << "standard error: " << pane.stderrText();
    }
  }
  if (pane.session().format("#{cursor_flag}") != "1") {
    return testing::AssertionFailure() << "the cursor is still hidden";
  }
  return testing::AssertionSuccess();
}

// Holds a FIFO in the log's place open for reading until leave(): from then
// on the log cannot be opened, which ends the program with status 2.
class LogWatcher {
 public:
  explicit LogWatcher(const ProgramPane& pane) {
    const std::filesystem::path fifo = pane.workDir() / "vornsim_log";
    if (::mkfifo(fifo.c_str(), 0664) == 0) {
      fd_ = term::UniqueFd(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    }
  }
  bool watching() const { return fd_.valid(); }
  void leave() { fd_ = term::UniqueFd(); }

 private:
  term::UniqueFd fd_;
};

TEST(InjectedFaultGiveBack, OneInterruptedRestoreOfTheModeIsRetriedOnEveryWayOut) {
  SKIP_UNLESS_PRELOAD_WORKS();
  enum class WayOut { kEsc, kCtrlC, kTerminate, kAbort };
  struct Case {
    const char* name;
    WayOut way;
    int status;
    std::string reason;
  };
  const Case cases[] = {
      {"Esc", WayOut::kEsc, 0, ""},
      {"Ctrl+C", WayOut::kCtrlC, 0, ""},
      {"SIGTERM", WayOut::kTerminate, testsupport::kShellSignalBase + SIGTERM, ""},
      {"the log lost", WayOut::kAbort, 2, "cannot open vornsim_log: No such device or address"},
  };
  // The first sets raw mode; the second gives the settings back.
  const Fault restore{.call = "tcsetattr", .nth = 2};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramPane pane;
    std::optional<LogWatcher> watcher;
    if (c.way == WayOut::kAbort) {
      ASSERT_TRUE(watcher.emplace(pane).watching());
    }
    ASSERT_TRUE(startsWithPicture(pane, restore));
    switch (c.way) {
      case WayOut::kEsc:
        pane.session().sendKeys({"Escape"});
        break;
      case WayOut::kCtrlC:
        pane.session().sendKeys({"C-c"});
        break;
      case WayOut::kTerminate:
        ASSERT_TRUE(pane.sendSignal(SIGTERM));
        break;
      case WayOut::kAbort:
        watcher->leave();
        break;
    }
    EXPECT_TRUE(endedAndGaveBack(pane, c.status, c.reason));
    EXPECT_TRUE(std::filesystem::exists(markOf(pane))) << "the restore was not interrupted";
  }
}

// Anything allocated between setting raw mode and being ready to undo it
// would leave the terminal raw when it fails.
TEST(InjectedFaultGiveBack, AnAllocationFailureJustAfterRawModeGivesTheTerminalBack) {
  SKIP_UNLESS_PRELOAD_WORKS();
  ProgramPane pane;
  ASSERT_EQ(startWith(pane, Fault{.call = "alloc", .err = ENOMEM, .after = "tcsetattr"}), "");
  EXPECT_TRUE(endedAndGaveBack(pane, 2, "out of memory"));
  EXPECT_TRUE(std::filesystem::exists(markOf(pane)));
}

// A terminal that takes nothing for a moment (EAGAIN on a descriptor left
// non-blocking) must still get the whole leave sequence.
TEST(InjectedFaultGiveBack, ALeaveSequenceRefusedOnceStillLeavesTheAlternateScreen) {
  SKIP_UNLESS_PRELOAD_WORKS();
  ProgramPane pane;
  const Fault refused{
      .call = "write", .err = EAGAIN, .on = "tty", .after = "tcsetattr", .after_nth = 2};
  ASSERT_TRUE(startsWithPicture(pane, refused));
  pane.session().sendKeys({"Escape"});
  EXPECT_TRUE(endedAndGaveBack(pane, 0));
  EXPECT_TRUE(std::filesystem::exists(markOf(pane))) << "the leave sequence was not refused";
}

// The wake after Esc is the first write to a pipe; the reader waits in its
// poll, and no more keys come to end that wait.
TEST(InjectedFaultWake, AFailedWakeStillEndsTheProgramOnEsc) {
  SKIP_UNLESS_PRELOAD_WORKS();
  for (const int err : {EAGAIN, EPIPE}) {
    SCOPED_TRACE(std::strerror(err));
    ProgramPane pane;
    ASSERT_TRUE(startsWithPicture(pane, Fault{.call = "write", .err = err, .on = "pipe"}));
    pane.session().sendKeys({"Escape"});
    EXPECT_TRUE(endedAndGaveBack(pane, 0));
    EXPECT_TRUE(std::filesystem::exists(markOf(pane))) << "the wake did not fail";
  }
}

// Two pipes and the terminal need five descriptors beyond the standard
// three: under 4 the first pipe fails, under 6 the second. No fault is
// injected; the errno must be the pipe's, not that of a later call.
TEST(InjectedFaultLimits, TooFewDescriptorsNameThePipesOwnError) {
  if (testsupport::kSanitizedBuild) {
    GTEST_SKIP() << "a sanitizer's runtime needs descriptors of its own at start";
  }
  for (const int limit : {4, 6}) {
    SCOPED_TRACE("ulimit -n " + std::to_string(limit));
    ProgramPane pane;
    ASSERT_EQ(startWith(pane, std::nullopt, "ulimit -n " + std::to_string(limit)), "");
    ASSERT_EQ(pane.waitForStatus(), 2);
    const std::string line = pane.stderrText();
    EXPECT_TRUE(line.starts_with("vornsim: ") && line.ends_with(": Too many open files\n") &&
                line.find('\n') == line.size() - 1)
        << line;
    EXPECT_EQ(pane.record().before(), pane.record().after());
    EXPECT_FALSE(pane.alternateScreen());
  }
}

// --- Sweeps on a pty of the test's own ---

constexpr int kPtyWidth = 80;
constexpr int kPtyHeight = 24;
constexpr std::string_view kAlternateScreen = "1049";
constexpr std::string_view kCursorVisible = "25";

// The last setting of DEC private mode `mode` that bytes make: true for set
// (h), false for reset (l), none when they never touch it.
std::optional<bool> lastSetting(std::string_view bytes, std::string_view mode) {
  const std::string prefix = "\x1b[?" + std::string(mode);
  const std::size_t set = bytes.rfind(prefix + "h");
  const std::size_t reset = bytes.rfind(prefix + "l");
  if (set == std::string_view::npos && reset == std::string_view::npos) {
    return std::nullopt;
  }
  return reset == std::string_view::npos || (set != std::string_view::npos && set > reset);
}

bool sameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

std::vector<char*> pointersTo(std::vector<std::string>& strings) {
  std::vector<char*> out;
  out.reserve(strings.size() + 1);
  for (std::string& s : strings) {
    out.push_back(s.data());
  }
  out.push_back(nullptr);
  return out;
}

// The program on a new pty as its controlling terminal, started in dir;
// the test reads what it sends. Killed on destruction if still running.
class PtyRun {
 public:
  PtyRun(const std::filesystem::path& dir, EnvChanges env)
      : stderr_path_(dir / "stderr"), terminal_(kPtyWidth, kPtyHeight) {
    winsize size{};
    size.ws_col = kPtyWidth;
    size.ws_row = kPtyHeight;
    int master = -1;
    int slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
      return;
    }
    master_ = term::UniqueFd(master);
    // Held, so the pty keeps its settings after the program has closed it.
    slave_ = term::UniqueFd(slave);
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    ::tcgetattr(slave, &before_);
    env.emplace_back("TERM", "xterm-256color");
    env.emplace_back("LC_ALL", "C.UTF-8");
    std::vector<std::string> environment = testsupport::environmentWith(env);
    std::vector<std::string> argv{kBinary};
    const std::vector<char*> envp = pointersTo(environment);
    const std::vector<char*> args = pointersTo(argv);
    const std::string dir_text = dir.string();
    const std::string err_text = stderr_path_.string();
    pid_ = ::fork();
    if (pid_ == 0) {
      // Only async-signal-safe calls between fork and exec.
      const int err = ::open(err_text.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (::setsid() < 0 || ::ioctl(slave, TIOCSCTTY, 0) != 0 || ::dup2(slave, 0) < 0 ||
          ::dup2(slave, 1) < 0 || ::dup2(err, 2) < 0 || ::chdir(dir_text.c_str()) != 0) {
        ::_exit(127);
      }
      ::close(slave);
      ::close(err);
      ::execve(args[0], args.data(), envp.data());
      ::_exit(127);
    }
  }
  ~PtyRun() {
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  PtyRun(const PtyRun&) = delete;
  PtyRun& operator=(const PtyRun&) = delete;

  bool started() const { return pid_ > 0; }
  bool wrote() const { return !output_.empty(); }

  // Reads until the main picture is on the screen; false when the program
  // ended first, or the wait ran out.
  bool waitForPicture() {
    std::string expected;
    const term::CellBuffer picture = testsupport::mainScreenPicture(kPtyWidth, kPtyHeight);
    for (int y = 0; y < kPtyHeight; ++y) {
      for (const term::Cell& cell : picture.row(y)) {
        term::appendUtf8(expected, cell.ch);
      }
    }
    return pump([&] {
      std::string shown;
      for (int y = 0; y < kPtyHeight; ++y) {
        shown += terminal_.rowText(y);
      }
      return shown == expected;
    });
  }

  void send(std::string_view bytes) const {
    static_cast<void>(term::writeAll(master_.get(), bytes));
  }

  std::optional<int> waitForStatus() {
    pump([] { return false; });
    return status_;
  }

  std::string stderrText() const { return testsupport::readFile(stderr_path_); }

  // The settings as they were, neither the alternate screen nor a hidden
  // cursor left behind.
  testing::AssertionResult terminalRestored() const {
    termios now{};
    ::tcgetattr(slave_.get(), &now);
    if (!sameSettings(before_, now)) {
      return testing::AssertionFailure() << "the terminal's settings were not restored";
    }
    if (lastSetting(output_, kAlternateScreen) == true) {
      return testing::AssertionFailure() << "the alternate screen was left on";
    }
    if (lastSetting(output_, kCursorVisible) == false) {
      return testing::AssertionFailure() << "the cursor was left hidden";
    }
    return testing::AssertionSuccess();
  }

 private:
  // Reads output until done() holds or the program has ended (and all it
  // sent is read), within the pane's generous bound.
  bool pump(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + testsupport::kPaneTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
      std::array<char, 4096> chunk{};
      const ssize_t n = ::read(master_.get(), chunk.data(), chunk.size());
      if (n > 0) {
        const std::string_view got(chunk.data(), static_cast<std::size_t>(n));
        output_ += got;
        terminal_.feed(got);
        if (done()) {
          return true;
        }
        continue;
      }
      pollfd readable{master_.get(), POLLIN, 0};
      const int poll_millis = static_cast<int>(testsupport::kPollInterval.count());
      if (status_) {
        // The pty hands bytes on to this side a moment after they were
        // written: what the program sent last comes after its end.
        if (::poll(&readable, 1, poll_millis) <= 0) {
          return false;
        }
        continue;
      }
      int raw = 0;
      if (::waitpid(pid_, &raw, WNOHANG) == pid_) {
        status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : testsupport::kShellSignalBase + WTERMSIG(raw);
        continue;
      }
      ::poll(&readable, 1, poll_millis);
    }
    return false;
  }

  std::filesystem::path stderr_path_;
  term::UniqueFd master_;
  term::UniqueFd slave_;
  termios before_{};
  pid_t pid_ = -1;
  std::optional<int> status_;
  std::string output_;
  testsupport::VtermTerminal terminal_;
};

// How one run of a sweep went.
struct SweepRun {
  bool picture = false;  // the main picture came
  bool reached = false;  // the fault came before it
  bool wrote = false;    // anything at all came to the terminal
  std::optional<int> status;
  std::string err;
  testing::AssertionResult restored = testing::AssertionSuccess();
};

// Fails the nth matching call of the start for n = 1, 2, ... until a run
// shows its first picture before reaching the fault: every call of the
// start has failed once by then. Each run that still goes on is ended with
// Esc; judge says what is wrong with a run, or nothing.
void sweepTheStart(Fault fault, const std::function<std::string(const SweepRun&)>& judge) {
  std::vector<std::string> wrong;
  for (fault.nth = 1;; ++fault.nth) {
    ASSERT_LT(fault.nth, kMaxSweepRuns) << "the start never ended";
    const testsupport::TempDir dir("vornsim-fault");
    const std::filesystem::path mark = dir.path() / "fault-reached";
    PtyRun run(dir.path(), faultEnvironment(fault, mark));
    ASSERT_TRUE(run.started());
    SweepRun result;
    result.picture = run.waitForPicture();
    result.reached = std::filesystem::exists(mark);
    // Before Esc, which a terminal already given back echoes.
    result.wrote = run.wrote();
    run.send(kEscape);
    result.status = run.waitForStatus();
    result.err = run.stderrText();
    result.restored = run.terminalRestored();
    if (const std::string problem = judge(result); !problem.empty()) {
      wrong.push_back("call " + std::to_string(fault.nth) + " failing: " + problem);
    }
    if (result.picture && !result.reached) {
      break;
    }
  }
  std::string all;
  for (const std::string& line : wrong) {
    all += line + "\n";
  }
  EXPECT_TRUE(wrong.empty()) << wrong.size() << " of " << fault.nth << " runs went wrong:\n" << all;
}

std::string describe(const SweepRun& run) {
  return "status " + (run.status ? std::to_string(*run.status) : std::string("none")) +
         (run.picture ? ", picture shown" : ", no picture") +
         (run.err.empty() ? std::string() : ", said " + run.err.substr(0, run.err.find('\n'))) +
         (run.restored ? std::string() : std::string(", ") + run.restored.message());
}

std::string ranAsEver(const SweepRun& run) {
  const bool fine = run.picture && run.status == 0 && run.err.empty() && run.restored;
  return fine ? std::string() : describe(run);
}

// A signal landing in any of these calls must change nothing: each is
// retried, and the program runs and ends as ever.
TEST(InjectedFaultStart, OneInterruptedTerminalCallAtStartChangesNothing) {
  SKIP_UNLESS_PRELOAD_WORKS();
  const Fault cases[] = {
      {.call = "open", .on = "/dev/tty"},
      {.call = "tcgetattr"},
      {.call = "tcsetattr"},
  };
  for (const Fault& fault : cases) {
    SCOPED_TRACE(fault.call + " " + fault.on);
    sweepTheStart(fault, ranAsEver);
  }
}

// The log is opened for every line; an open that a signal interrupts is
// tried again, never taken for a log that cannot be opened.
TEST(InjectedFaultStart, AnInterruptedOpenOfTheLogChangesNothing) {
  SKIP_UNLESS_PRELOAD_WORKS();
  sweepTheStart(Fault{.call = "open", .on = "vornsim_log"}, ranAsEver);
}

// The terminal library ends the process itself when its reader runs out of
// memory (status 1, a line of its own), and some of its calls dereference
// what they failed to allocate; both come before anything reaches the
// terminal, and neither is the program's to change.
bool endedInsideTheTerminalLibrary(const SweepRun& run) {
  const bool its_exit = run.status == 1 && run.err.ends_with(": Out of memory\n");
  const bool its_crash = run.status == testsupport::kShellSignalBase + SIGSEGV;
  return !run.wrote && (its_exit || its_crash);
}

// Wherever memory runs out at start, the user reads so, and gets the
// terminal back: never a C++ type's name, nor a wrong reason such as a
// terminal type or size that is fine. A thread that cannot be started
// says so with the system's reason: its EAGAIN also stands for a limit on
// threads, which "out of memory" would misname.
TEST(InjectedFaultStart, EveryAllocationFailureAtStartReadsOutOfMemory) {
  SKIP_UNLESS_PRELOAD_WORKS();
  const std::string no_thread =
      std::string("vornsim: cannot start a thread: ") + std::strerror(EAGAIN) + "\n";
  sweepTheStart(Fault{.call = "alloc", .err = ENOMEM}, [&](const SweepRun& run) {
    const bool ran = run.picture && run.status == 0 && run.err.empty();
    const bool said_so = run.status == 2 && (run.err == kOutOfMemoryLine || run.err == no_thread);
    const bool fine = ran || said_so || endedInsideTheTerminalLibrary(run);
    return fine && run.restored ? std::string() : describe(run);
  });
}

}  // namespace
