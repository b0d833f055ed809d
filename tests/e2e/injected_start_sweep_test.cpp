// Each matching call of the start made to fail in turn, one run each, by a
// preloaded shim, on a pty of the test's own (far quicker to start than a tmux
// pane): interrupted calls change nothing, and a failed allocation reads
// "out of memory", the terminal always given back.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "term/fd_io.h"
#include "term/utf8.h"
#include "tests/support/e2e_basics.h"
#include "tests/support/file_text.h"
#include "tests/support/injected_fault.h"
#include "tests/support/main_screen_picture.h"
#include "tests/support/process.h"
#include "tests/support/same_settings.h"
#include "tests/support/sanitized_build.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmux_session.h"
#include "tests/support/vterm_terminal.h"

namespace {

using testsupport::EnvChanges;
using testsupport::Fault;
using testsupport::faultEnvironment;

constexpr const char* kOutOfMemoryLine = "vornsim: out of memory\n";
// Far more calls than any start makes: a sweep that gets here never ends.
constexpr long kMaxSweepRuns = 2000;

// The last setting of a mode that bytes make: true for set, false for
// reset, none when they never touch it.
std::optional<bool> lastSetting(std::string_view bytes, std::string_view set_sequence,
                                std::string_view reset_sequence) {
  const std::size_t set = bytes.rfind(set_sequence);
  const std::size_t reset = bytes.rfind(reset_sequence);
  if (set == std::string_view::npos && reset == std::string_view::npos) {
    return std::nullopt;
  }
  return reset == std::string_view::npos || (set != std::string_view::npos && set > reset);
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
      : stderr_path_(dir / "stderr"),
        terminal_(testsupport::kTerminalWidth, testsupport::kTerminalHeight) {
    winsize size{};
    size.ws_col = testsupport::kTerminalWidth;
    size.ws_row = testsupport::kTerminalHeight;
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
    std::vector<std::string> argv{testsupport::kProgramBinary};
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
    const term::CellBuffer picture =
        testsupport::mainScreenPicture(testsupport::kTerminalWidth, testsupport::kTerminalHeight);
    for (int y = 0; y < testsupport::kTerminalHeight; ++y) {
      for (const term::Cell& cell : picture.row(y)) {
        term::appendUtf8(expected, cell.ch);
      }
    }
    return pump([&] {
      std::string shown;
      for (int y = 0; y < testsupport::kTerminalHeight; ++y) {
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
    if (!testsupport::sameSettings(before_, now)) {
      return testing::AssertionFailure() << "the terminal's settings were not restored";
    }
    if (lastSetting(output_, term::kEnterAlternateScreen, term::kLeaveAlternateScreen) == true) {
      return testing::AssertionFailure() << "the alternate screen was left on";
    }
    if (lastSetting(output_, term::kShowCursor, term::kHideCursor) == false) {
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
    run.send(testsupport::kEscKey);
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
