// The terminal layer's demo in real terminals (tmux panes of fixed sizes):
// what it draws, what reaches it, and that every way out gives the terminal
// back as it was.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "term/attr.h"
#include "term/utf8.h"
#include "tests/support/pane_capture.h"
#include "tests/support/proc_stats.h"
#include "tests/support/process.h"
#include "tests/support/tmux_session.h"

namespace {

using testsupport::SessionOptions;
using testsupport::SttyRecord;
using testsupport::TmuxSession;

constexpr const char* kDemo = VORNSIM_TERM_DEMO;
constexpr const char* kTitle = "terminal layer demo";
constexpr int kShellSignalBase = 128;
constexpr int kExitCannotOpen = 2;
constexpr std::chrono::milliseconds kHangupDeadline{1000};

// A sanitizer's own crash handler, which the layer hands a crash on to,
// ends the process with an exit status of its own.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
constexpr bool kSanitized = __has_feature(address_sanitizer) || __has_feature(thread_sanitizer);
#else
constexpr bool kSanitized = false;
#endif

std::string cellText(const term::Cell& c) {
  return "U+" + std::to_string(c.ch) + " fg=" + std::to_string(c.fg) +
         " bg=" + std::to_string(c.bg);
}

// The demo wrapped so its pane records `stty -g` before and after, its pid
// and its exit status.
class DemoPane {
 public:
  explicit DemoPane(const SessionOptions& options = {},
                    const std::vector<std::string>& argv = {kDemo})
      : session_(record_.wrap(argv), options) {}

  const TmuxSession& session() const { return session_; }
  const SttyRecord& record() const { return record_; }

  // Waits until the demo's first picture is up.
  ::testing::AssertionResult started() const {
    if (!session_.startError().empty()) {
      return ::testing::AssertionFailure() << session_.startError();
    }
    if (!record_.waitForPid() || !session_.waitForText("size=")) {
      return ::testing::AssertionFailure() << "no picture:\n" << session_.captureText();
    }
    return ::testing::AssertionSuccess();
  }

  int pid() const { return record_.pid().value_or(-1); }

  // Only ever to the demo: never to -1 or 0, which reach other processes.
  ::testing::AssertionResult sendSignal(int sig) const {
    const int target = pid();
    if (target <= 1) {
      return ::testing::AssertionFailure() << "no pid recorded";
    }
    if (::kill(target, sig) != 0) {
      return ::testing::AssertionFailure() << "kill failed";
    }
    return ::testing::AssertionSuccess();
  }

  // The terminal's modes as tmux sees them: alternate screen, cursor shown,
  // application cursor keys and keypad.
  std::string modes() const {
    return session_.format(
        "alt=#{alternate_on} cursor=#{cursor_flag} cursorkeys=#{keypad_cursor_flag} "
        "keypad=#{keypad_flag}");
  }

  // No expected status: any but 0.
  ::testing::AssertionResult endedWithTerminalBack(std::optional<int> expected_status) const {
    if (!record_.waitForStatus()) {
      return ::testing::AssertionFailure() << "still running:\n" << session_.captureText();
    }
    if (expected_status ? record_.status() != expected_status : record_.status() == 0) {
      return ::testing::AssertionFailure() << "status " << record_.status().value_or(-1) << ", not "
                                           << expected_status.value_or(-1);
    }
    if (record_.before() != record_.after()) {
      return ::testing::AssertionFailure() << "stty before " << record_.before().value_or("?")
                                           << "\nstty after  " << record_.after().value_or("?");
    }
    if (const std::string m = modes(); m != kGivenBack) {
      return ::testing::AssertionFailure() << "left the terminal in " << m;
    }
    return ::testing::AssertionSuccess();
  }

  static constexpr const char* kTakenOver = "alt=1 cursor=0 cursorkeys=1 keypad=1";
  static constexpr const char* kGivenBack = "alt=0 cursor=1 cursorkeys=0 keypad=0";

 private:
  SttyRecord record_;
  TmuxSession session_;
};

TEST(TerminalLayer, DrawsThePictureInItsColoursAndTakesTheTerminalOver) {
  DemoPane demo;
  ASSERT_TRUE(demo.started());
  EXPECT_EQ(demo.modes(), DemoPane::kTakenOver);

  const term::CellBuffer grid = demo.session().capture();
  ASSERT_EQ(grid.width(), 80);
  ASSERT_EQ(grid.height(), 24);
  struct Expected {
    int x;
    int y;
    std::string text;
    term::Attr fg;
    term::Attr bg;
  };
  const Expected cases[] = {
      {0, 0, kTitle, term::kColorYellow | term::kAttrBold, term::kColorDefault},
      {2, 2, "red text", term::kColorRed, term::kColorDefault},
      {2, 3, "green on blue", term::kColorGreen, term::kColorBlue},
      {2, 4, "palette 200", 201, term::kColorDefault},
      {2, 5, "grüße ✓", term::kColorWhite, term::kColorMagenta},
      {0, 1, "┌──", term::kColorCyan, term::kColorDefault},
      {77, 1, "──┐", term::kColorCyan, term::kColorDefault},
      {0, 22, "└─", term::kColorCyan, term::kColorDefault},
      {79, 22, "┘", term::kColorCyan, term::kColorDefault},
      {0, 12, "│", term::kColorCyan, term::kColorDefault},
      {0, 23, "size=80x24 events=0 last=none", term::kColorBlack, term::kColorWhite},
  };
  for (const Expected& e : cases) {
    SCOPED_TRACE(e.text);
    const auto* p = reinterpret_cast<const unsigned char*>(e.text.data());
    int x = e.x;
    for (std::size_t i = 0; i < e.text.size(); ++x) {
      const term::Utf8Decoded d = term::decodeUtf8(p + i, e.text.size() - i);
      i += d.length;
      const term::Cell& cell = grid.at(x, e.y);
      EXPECT_EQ(cellText(cell), cellText(term::Cell{d.cp, e.fg, e.bg})) << "at x=" << x;
    }
  }
  // The status line is white across the whole width.
  EXPECT_EQ(grid.at(79, 23).bg, term::kColorWhite);
}

TEST(TerminalLayer, KeysArriveAsEventsAndCtrlKeysRaiseNoSignal) {
  DemoPane demo;
  ASSERT_TRUE(demo.started());
  struct Case {
    std::string key;  // as tmux names it
    std::string shown;
  };
  const Case cases[] = {
      {"a", "last=key ch=97 mod=0"},      {"C-c", "last=key code=3 "},
      {"C-z", "last=key code=26 "},       {"C-\\", "last=key code=28 "},
      {"Up", "last=key code=4096 mod=0"}, {"F1", "last=key code=4112 mod=0"},
      {"Enter", "last=key code=13 "},
  };
  int events = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    demo.session().sendKeys({c.key});
    ++events;
    EXPECT_TRUE(demo.session().waitForText("events=" + std::to_string(events) + " " + c.shown))
        << demo.session().captureText();
  }
  EXPECT_TRUE(testsupport::processAlive(demo.pid()));
  demo.session().sendKeys({"q"});
  EXPECT_TRUE(demo.endedWithTerminalBack(0));
}

// Every way out gives the terminal back: settings (stty -g), screen, cursor
// and keypad as before.
TEST(TerminalLayer, EveryWayOutGivesTheTerminalBack) {
  struct Case {
    const char* name;
    std::optional<std::string> key;  // or else a signal from outside
    int signal;
    int status;
    bool crash = false;
  };
  const Case cases[] = {
      {"q", "q", 0, 0},
      {"Esc", "Escape", 0, 0},
      {"SIGTERM", std::nullopt, SIGTERM, kShellSignalBase + SIGTERM},
      {"SIGINT", std::nullopt, SIGINT, kShellSignalBase + SIGINT},
      {"SIGHUP", std::nullopt, SIGHUP, kShellSignalBase + SIGHUP},
      {"SIGSEGV", std::nullopt, SIGSEGV, kShellSignalBase + SIGSEGV, true},
      {"SIGABRT", std::nullopt, SIGABRT, kShellSignalBase + SIGABRT, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DemoPane demo;
    ASSERT_TRUE(demo.started());
    if (c.key) {
      demo.session().sendKeys({*c.key});
    } else {
      ASSERT_TRUE(demo.sendSignal(c.signal));
    }
    EXPECT_TRUE(
        demo.endedWithTerminalBack(c.crash && kSanitized ? std::nullopt : std::optional(c.status)));
  }
}

std::string sttyOf(const std::string& tty) {
  std::string out = testsupport::runProcess({"stty", "-g", "-F", tty}).out;
  if (!out.empty() && out.back() == '\n') {
    out.pop_back();
  }
  return out;
}

::testing::AssertionResult wholePictureAt80x24(const TmuxSession& session) {
  const term::CellBuffer grid = session.capture();
  if (testsupport::rowText(grid, 0).rfind(kTitle, 0) != 0 || grid.at(79, 22).ch != U'┘' ||
      grid.at(2, 2).fg != term::kColorRed) {
    return ::testing::AssertionFailure() << testsupport::gridText(grid);
  }
  return ::testing::AssertionSuccess();
}

TEST(TerminalLayer, StopGivesTheTerminalBackAndContinueTakesItOverAgain) {
  DemoPane demo({}, testsupport::inForegroundGroup({kDemo}));
  ASSERT_TRUE(demo.started());
  const std::string tty = demo.session().paneTty();
  EXPECT_NE(sttyOf(tty), demo.record().before()) << "not in raw mode while running";

  ASSERT_TRUE(demo.sendSignal(SIGTSTP));
  ASSERT_TRUE(testsupport::waitUntil([&] { return testsupport::processState(demo.pid()) == 'T'; }));
  EXPECT_EQ(sttyOf(tty), demo.record().before());
  EXPECT_EQ(demo.modes(), DemoPane::kGivenBack);

  ASSERT_TRUE(demo.sendSignal(SIGCONT));
  EXPECT_TRUE(demo.session().waitForText("last=resize 80x24")) << demo.session().captureText();
  EXPECT_EQ(demo.modes(), DemoPane::kTakenOver);
  EXPECT_NE(sttyOf(tty), demo.record().before());
  // The whole picture is back, not only what changed.
  EXPECT_TRUE(wholePictureAt80x24(demo.session()));

  demo.session().sendKeys({"q"});
  EXPECT_TRUE(demo.endedWithTerminalBack(0));
}

// Without job control nothing could continue a stopped program, so the
// kernel drops the stop; the demo must take the terminal over again at once.
TEST(TerminalLayer, AStopThatCannotHappenLeavesTheProgramRunning) {
  DemoPane demo;
  ASSERT_TRUE(demo.started());
  ASSERT_TRUE(demo.sendSignal(SIGTSTP));
  EXPECT_TRUE(demo.session().waitForText("last=resize 80x24")) << demo.session().captureText();
  EXPECT_EQ(demo.modes(), DemoPane::kTakenOver);
  EXPECT_NE(sttyOf(demo.session().paneTty()), demo.record().before());
  EXPECT_TRUE(wholePictureAt80x24(demo.session()));
  demo.session().sendKeys({"q"});
  EXPECT_TRUE(demo.endedWithTerminalBack(0));
}

TEST(TerminalLayer, RedrawsAtTheNewSizeAfterAResize) {
  DemoPane demo;
  ASSERT_TRUE(demo.started());
  struct Size {
    int width;
    int height;
  };
  for (const Size s : {Size{100, 30}, Size{50, 10}, Size{80, 24}}) {
    const std::string size = std::to_string(s.width) + "x" + std::to_string(s.height);
    SCOPED_TRACE(size);
    demo.session().resize(s.width, s.height);
    ASSERT_TRUE(demo.session().waitForText("size=" + size)) << demo.session().captureText();
    EXPECT_TRUE(demo.session().waitForText("last=resize " + size));
    const term::CellBuffer grid = demo.session().capture();
    ASSERT_EQ(grid.width(), s.width);
    ASSERT_EQ(grid.height(), s.height);
    EXPECT_EQ(grid.at(s.width - 1, 1).ch, U'┐');
    EXPECT_EQ(grid.at(s.width - 1, s.height - 2).ch, U'┘');
    EXPECT_EQ(grid.at(0, s.height - 2).ch, U'└');
    EXPECT_EQ(grid.at(s.width - 1, s.height - 1).bg, term::kColorWhite);
  }
  demo.session().sendKeys({"q"});
  EXPECT_TRUE(demo.endedWithTerminalBack(0));
}

// Closing the pane hangs its terminal up. With SIGHUP ignored (nohup) the
// demo learns of it from the hangup event instead of the signal.
TEST(TerminalLayer, AHangupEndsTheProgramAtOnce) {
  struct Case {
    const char* name;
    std::vector<std::string> argv;
  };
  const Case cases[] = {
      {"SIGHUP", {kDemo}},
      {"SIGHUP ignored", {"sh", "-c", "trap '' HUP; exec \"$0\"", kDemo}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DemoPane demo({}, c.argv);
    ASSERT_TRUE(demo.started());
    const int pid = demo.pid();
    demo.session().killPane();
    EXPECT_TRUE(
        testsupport::waitUntil([&] { return !testsupport::processAlive(pid); }, kHangupDeadline));
  }
}

TEST(TerminalLayer, WithoutAControllingTerminalOpenFailsClearly) {
  const testsupport::ProcessResult r = testsupport::runProcess({"setsid", "-w", kDemo});
  EXPECT_EQ(r.status, kExitCannotOpen);
  EXPECT_NE(r.err.find("cannot open /dev/tty: No such device or address"), std::string::npos)
      << r.err;
}

// The terminal type decides the capabilities; one without cursor addressing
// is refused and the terminal left as it was, one without an entry gets the
// built-in set.
TEST(TerminalLayer, TerminalTypesWithoutUsableEntries) {
  struct Case {
    const char* name;
    std::optional<std::string> term;
    std::optional<std::string> error;  // none: it runs
  };
  const Case cases[] = {
      {"dumb", "dumb", "term_demo: terminal type 'dumb' cannot address the cursor"},
      {"unknown type", "no-such-terminal-type", std::nullopt},
      {"TERM unset", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SessionOptions options;
    options.env = {{"TERM", c.term}};
    DemoPane demo(options);
    if (c.error) {
      ASSERT_TRUE(demo.record().waitForStatus()) << demo.session().captureText();
      EXPECT_NE(demo.session().captureText().find(*c.error), std::string::npos)
          << demo.session().captureText();
      EXPECT_TRUE(demo.endedWithTerminalBack(kExitCannotOpen));
    } else {
      ASSERT_TRUE(demo.started());
      EXPECT_EQ(demo.modes(), DemoPane::kTakenOver);
      demo.session().sendKeys({"Up"});
      EXPECT_TRUE(demo.session().waitForText("last=key code=4096")) << demo.session().captureText();
      demo.session().sendKeys({"Escape"});
      EXPECT_TRUE(demo.endedWithTerminalBack(0));
    }
  }
}

}  // namespace
