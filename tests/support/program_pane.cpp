/*
 * Runs a program in a tmux session and checks what its pane shows and what it leaves behind.
 * start() builds one command line: a small sh script that sets up the surroundings and then
 * becomes the program, wrapped by record_. From then on session_ answers for the screen, and
 * record_ for the pid, the exit status and the stty settings before and after. start() creates
 * session_, so it has to come before the calls that look at the pane. Most checks return an
 * AssertionResult that carries the differing values or screen text.
 */
#include "tests/support/program_pane.h"

#include <signal.h>

#include <sstream>

#include "tests/support/file_text.h"
#include "tests/support/main_screen_picture.h"
#include "tests/support/screen_cell.h"
#include "tests/support/trailing_space.h"

namespace testsupport {
namespace {

// Limits the cells spelled out in a message; the total is still given. With 20 wrong cells, 8 are
// listed, followed by "20 cells differ".
constexpr int kMaxReportedCells = 8;

// Positional parameters: $1 marker, $2 working directory, $3 file for
// standard error (empty: the pane), $4 ignore SIGHUP (1/0), then the command.
constexpr const char* kLaunchScript =
    "printf '%s\\n' \"$1\"; "
    "cd \"$2\" || exit 125; "
    "ulimit -c 0; "
    "if [ -n \"$3\" ]; then exec 2>\"$3\"; fi; "
    "if [ \"$4\" = 1 ]; then trap '' HUP; fi; "
    "shift 4; exec \"$@\"";

}  // namespace

// Empty when both look the same, which is what waitForPicture waits for.
std::string cellDifferences(const term::CellBuffer& actual, const term::CellBuffer& expected) {
  std::ostringstream out;
  // Sizes come first: the loops below run over the extent of expected and would index outside a
  // smaller actual.
  if (actual.width() != expected.width() || actual.height() != expected.height()) {
    out << "size " << actual.width() << "x" << actual.height() << ", expected " << expected.width()
        << "x" << expected.height() << "\n";
    return out.str();
  }
  int reported = 0;
  int differing = 0;
  for (int y = 0; y < expected.height(); ++y) {
    for (int x = 0; x < expected.width(); ++x) {
      const ScreenCell got = screenCellOf(actual.at(x, y));
      const ScreenCell want = screenCellOf(expected.at(x, y));
      if (looksTheSame(got, want)) {
        continue;
      }
      ++differing;
      if (reported++ < kMaxReportedCells) {
        out << "(" << x << ", " << y << "): " << describe(got) << ", expected " << describe(want)
            << "\n";
      }
    }
  }
  if (differing > 0) {
    out << differing << " cells differ\n";
  }
  return out.str();
}

// work_dir_ and stderr_path_ are made from root_, so root_ must be initialised before them. The
// order of declaration in the class decides that, not the order of this list.
ProgramPane::ProgramPane(ProgramOptions options)
    : options_(options),
      root_("vornsim-e2e"),
      work_dir_(root_.path() / "work"),
      stderr_path_(root_.path() / "stderr") {
  // Only the working directory is made here; the launch script's redirection creates the standard
  // error file. That file lies beside the directory, so it never appears among the files the
  // program finds there.
  std::filesystem::create_directory(work_dir_);
}

// The tmux server goes first, so nothing runs in the directories any more
// when they are removed.
ProgramPane::~ProgramPane() {
  session_.reset();
}

std::string ProgramPane::start(const std::string& binary, const EnvChanges& env) {
  // The second "sh" becomes $0, so the marker is $1. The script ends in exec, so the command takes
  // over the shell's process along with its directory, core limit and redirection. An ignored
  // SIGHUP stays ignored across exec too, which is why a trap in the shell reaches the program.
  std::vector<std::string> launch{"sh",
                                  "-c",
                                  kLaunchScript,
                                  "sh",
                                  std::string(kShellScreenMarker),
                                  work_dir_.string(),
                                  options_.stderr_to_pane ? std::string() : stderr_path_.string(),
                                  options_.ignore_hangup ? "1" : "0"};
  const std::vector<std::string> command =
      options_.own_process_group ? inForegroundGroup({binary}) : std::vector<std::string>{binary};
  // The command must come right after the four parameters, since shift 4 leaves the rest for exec.
  launch.insert(launch.end(), command.begin(), command.end());
  SessionOptions session_options;
  session_options.width = options_.width;
  session_options.height = options_.height;
  session_options.env = env;
  session_ = std::make_unique<TmuxSession>(record_.wrap(launch), session_options);
  return session_->startError();
}

testing::AssertionResult ProgramPane::startAndWaitForMainPicture(const std::string& binary,
                                                                 const EnvChanges& env) {
  const std::string error = start(binary, env);
  if (!error.empty()) {
    return testing::AssertionFailure() << error;
  }
  if (testing::AssertionResult shown = showsMainPicture(); !shown) {
    return shown;
  }
  // The picture alone is not enough: sendSignal needs a recorded pid, so a missing one is reported
  // here rather than in a later step.
  if (pid() <= 0) {
    return testing::AssertionFailure() << "no pid recorded";
  }
  return testing::AssertionSuccess();
}

// Waits for the record before reading it, as the pid is not known the moment start() returns; -1
// when there is still none.
int ProgramPane::pid() const {
  record_.waitForPid();
  return record_.pid().value_or(-1);
}

testing::AssertionResult ProgramPane::sendSignal(int sig) const {
  const int target = pid();
  // kill() takes 0 and negative numbers as process groups, or as every process it may signal, and
  // 1 is init. The -1 that pid() gives for a missing record must therefore never get through.
  if (target <= 1) {
    return testing::AssertionFailure() << "no pid recorded";
  }
  if (::kill(target, sig) != 0) {
    return testing::AssertionFailure() << "kill failed";
  }
  return testing::AssertionSuccess();
}

std::optional<int> ProgramPane::waitForStatus(std::chrono::milliseconds timeout) const {
  // The result of the wait is not looked at, as status() is read afterwards in either case. A
  // timeout of 0, as startsWithPicture passes, serves to report what is known by now.
  record_.waitForStatus(timeout);
  return record_.status();
}

// Also empty with stderr_to_pane, as the script then redirects nothing and the file is never made.
std::string ProgramPane::stderrText() const {
  return readFile(stderr_path_);
}

std::string ProgramPane::log() const {
  return readLog(work_dir_);
}

// -F names the pane's terminal, because stty would otherwise ask about its standard input, which
// runProcess puts on /dev/null. The newline at the end is dropped so that the text can be compared
// with record_.before().
std::string ProgramPane::sttyNow() const {
  return std::string(
      withoutTrailingSpace(runProcess({"stty", "-g", "-F", session_->paneTty()}).out));
}

bool ProgramPane::alternateScreen() const {
  return session_->format("#{alternate_on}") == "1";
}

bool ProgramPane::waitForPicture(const term::CellBuffer& expected, std::string& diff,
                                 std::chrono::milliseconds timeout) const {
  const bool shown = waitUntil(
      [&] {
        // Each try overwrites diff, so after a timeout it describes the last capture compared, not
        // the first.
        diff = cellDifferences(session_->capture(), expected);
        return diff.empty();
      },
      timeout);
  return shown;
}

// The expected picture is made once, for the size the pane has now; it does not follow a resize
// during the wait.
bool ProgramPane::waitForMainPicture(std::string& diff, std::chrono::milliseconds timeout) const {
  const int w = session_->paneWidth();
  const int h = session_->paneHeight();
  return waitForPicture(mainScreenPicture(w, h), diff, timeout);
}

testing::AssertionResult ProgramPane::showsPicture(const term::CellBuffer& expected,
                                                   std::chrono::milliseconds timeout) const {
  std::string diff;
  if (!waitForPicture(expected, diff, timeout)) {
    return testing::AssertionFailure() << "the pane shows another picture:\n" << diff;
  }
  return testing::AssertionSuccess();
}

testing::AssertionResult ProgramPane::showsMainPicture(std::chrono::milliseconds timeout) const {
  return showsPicture(mainScreenPicture(session_->paneWidth(), session_->paneHeight()), timeout);
}

// Three things must hold: the alternate screen is off, the marker printed by the launch script is
// visible, and no box corner is left. The last one catches a frame drawn onto the shell's own
// screen, which the first two would miss.
testing::AssertionResult ProgramPane::shellScreenShown() const {
  if (alternateScreen()) {
    return testing::AssertionFailure() << "the alternate screen is still on";
  }
  const std::string text = session_->captureText();
  if (text.find(kShellScreenMarker) == std::string::npos ||
      text.find(kBoxCorner) != std::string::npos) {
    return testing::AssertionFailure() << "the shell's screen is not shown:\n" << text;
  }
  return testing::AssertionSuccess();
}

testing::AssertionResult ProgramPane::terminalGivenBack() const {
  // The end has to come first, as the settings afterwards are compared with those before.
  if (!record_.waitForStatus()) {
    return testing::AssertionFailure() << "the program did not end";
  }
  const auto before = record_.before();
  const auto after = record_.after();
  // A missing reading fails as well; otherwise two empty optionals would compare equal and pass.
  if (!before || !after || *before != *after) {
    return testing::AssertionFailure() << "stty -g before: " << before.value_or("(none)")
                                       << "\nafter:  " << after.value_or("(none)");
  }
  // Standard error must be empty only when it went to the file. A program that is meant to print a
  // reason there needs another check.
  if (!options_.stderr_to_pane && !stderrText().empty()) {
    return testing::AssertionFailure() << "standard error: " << stderrText();
  }
  return shellScreenShown();
}

// A stopped program has not ended, so the present settings are asked from the terminal itself
// instead of taken from record_.after(). Standard error is not checked here.
testing::AssertionResult ProgramPane::terminalGivenBackWhileStopped() const {
  const auto before = record_.before();
  const std::string now = sttyNow();
  if (!before || *before != now) {
    return testing::AssertionFailure()
           << "stty -g before: " << before.value_or("(none)") << "\nwhile stopped: " << now;
  }
  return shellScreenShown();
}

testing::AssertionResult ProgramPane::leaveWithEscape() const {
  session_->sendKeys({"Escape"});
  const std::optional<int> status = waitForStatus();
  // An empty optional also differs from 0, so a program still running after the wait fails here
  // along with one that ended with another status.
  if (status != 0) {
    return testing::AssertionFailure()
           << "after Esc, exit status " << (status ? std::to_string(*status) : "(none)")
           << ", expected 0";
  }
  return terminalGivenBack();
}

}  // namespace testsupport
