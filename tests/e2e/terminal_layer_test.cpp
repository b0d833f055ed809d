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
#include "tests/support/cell_text.h"
#include "tests/support/e2e_basics.h"
#include "tests/support/proc_stats.h"
#include "tests/support/process.h"
#include "tests/support/program_pane.h"
#include "tests/support/sanitized_build.h"
#include "tests/support/screen_cell.h"
#include "tests/support/tmux_session.h"

namespace {

using testsupport::kShellSignalBase;
using testsupport::kTermDemoBinary;
using testsupport::ProgramOptions;
using testsupport::ProgramPane;
using testsupport::TmuxSession;

constexpr const char* kTitle = "terminal layer demo";
constexpr int kExitCannotOpen = 2;
constexpr std::chrono::milliseconds kHangupDeadline{1000};

// The demo's messages go to the pane, where a user would see them.
constexpr ProgramOptions kDemoOptions{.stderr_to_pane = true};

// The terminal's modes as tmux sees them: alternate screen, cursor shown,
// application cursor keys and keypad.
constexpr const char* kTakenOver = "alt=1 cursor=0 cursorkeys=1 keypad=1";
constexpr const char* kGivenBack = "alt=0 cursor=1 cursorkeys=0 keypad=0";

std::string modes(const ProgramPane& demo) {
  return demo.session().format(
      "alt=#{alternate_on} cursor=#{cursor_flag} cursorkeys=#{keypad_cursor_flag} "
      "keypad=#{keypad_flag}");
}

// Starts the demo and waits until its first picture is up.
::testing::AssertionResult started(ProgramPane& demo, const testsupport::EnvChanges& env = {}) {
  if (const std::string error = demo.start(kTermDemoBinary, env); !error.empty()) {
    return ::testing::AssertionFailure() << error;
  }
  if (demo.pid() <= 0 || !demo.session().waitForText("size=")) {
    return ::testing::AssertionFailure() << "no picture:\n" << demo.session().captureText();
  }
  return ::testing::AssertionSuccess();
}

// No expected status: any but 0.
::testing::AssertionResult endedWithTerminalBack(const ProgramPane& demo,
                                                 std::optional<int> expected_status) {
  const testsupport::SttyRecord& record = demo.record();
  if (!record.waitForStatus()) {
    return ::testing::AssertionFailure() << "still running:\n" << demo.session().captureText();
  }
  if (expected_status ? record.status() != expected_status : record.status() == 0) {
    return ::testing::AssertionFailure()
           << "status " << record.status().value_or(-1) << ", not " << expected_status.value_or(-1);
  }
  if (record.before() != record.after()) {
    return ::testing::AssertionFailure() << "stty before " << record.before().value_or("?")
                                         << "\nstty after  " << record.after().value_or("?");
  }
  if (const std::string m = modes(demo); m != kGivenBack) {
    return ::testing::AssertionFailure() << "left the terminal in " << m;
  }
  return ::testing::AssertionSuccess();
}

TEST(TerminalLayer, DrawsThePictureInItsColoursAndTakesTheTerminalOver) {
  ProgramPane demo(kDemoOptions);
  ASSERT_TRUE(started(demo));
  EXPECT_EQ(modes(demo), kTakenOver);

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
      EXPECT_EQ(testsupport::describe(testsupport::screenCellOf(cell)),
                testsupport::describe(testsupport::screenCellOf(term::Cell{d.cp, e.fg, e.bg})))
          << "at x=" << x;
    }
  }
  // The status line is white across the whole width.
  EXPECT_EQ(grid.at(79, 23).bg, term::kColorWhite);
}

TEST(TerminalLayer, KeysArriveAsEventsAndCtrlKeysRaiseNoSignal) {
  ProgramPane demo(kDemoOptions);
  ASSERT_TRUE(started(demo));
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
  EXPECT_TRUE(endedWithTerminalBack(demo, 0));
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
    ProgramPane demo(kDemoOptions);
    ASSERT_TRUE(started(demo));
    if (c.key) {
      demo.session().sendKeys({*c.key});
    } else {
      ASSERT_TRUE(demo.sendSignal(c.signal));
    }
    // A sanitizer's own crash handler, which the layer hands a crash on to,
    // ends the process with an exit status of its own.
    const bool own_status = c.crash && testsupport::kSanitizedBuild;
    EXPECT_TRUE(endedWithTerminalBack(demo, own_status ? std::nullopt : std::optional(c.status)));
  }
}

::testing::AssertionResult wholePictureAt80x24(const TmuxSession& session) {
  const term::CellBuffer grid = session.capture();
  if (testsupport::rowText(grid, 0).rfind(kTitle, 0) != 0 || grid.at(79, 22).ch != U'┘' ||
      grid.at(2, 2).fg != term::kColorRed) {
    return ::testing::AssertionFailure() << testsupport::gridText(grid);
  }
  return ::testing::AssertionSuccess();
}

// After a continue, or a stop that could not happen: raw mode and the modes
// are back, and the whole picture is repainted, not only what changed.
::testing::AssertionResult takenOverAgain(const ProgramPane& demo) {
  if (!demo.session().waitForText("last=resize 80x24")) {
    return ::testing::AssertionFailure() << "no repaint:\n" << demo.session().captureText();
  }
  if (const std::string m = modes(demo); m != kTakenOver) {
    return ::testing::AssertionFailure() << "the terminal is in " << m;
  }
  if (demo.sttyNow() == demo.record().before()) {
    return ::testing::AssertionFailure() << "not in raw mode again";
  }
  return wholePictureAt80x24(demo.session());
}

TEST(TerminalLayer, StopGivesTheTerminalBackAndContinueTakesItOverAgain) {
  ProgramPane demo(ProgramOptions{.stderr_to_pane = true, .own_process_group = true});
  ASSERT_TRUE(started(demo));
  EXPECT_NE(demo.sttyNow(), demo.record().before()) << "not in raw mode while running";

  ASSERT_TRUE(demo.sendSignal(SIGTSTP));
  ASSERT_TRUE(testsupport::waitUntil([&] { return testsupport::processState(demo.pid()) == 'T'; }));
  EXPECT_EQ(demo.sttyNow(), demo.record().before());
  EXPECT_EQ(modes(demo), kGivenBack);

  ASSERT_TRUE(demo.sendSignal(SIGCONT));
  EXPECT_TRUE(takenOverAgain(demo));

  demo.session().sendKeys({"q"});
  EXPECT_TRUE(endedWithTerminalBack(demo, 0));
}

// Without job control nothing could continue a stopped program, so the
// kernel drops the stop; the demo must take the terminal over again at once.
TEST(TerminalLayer, AStopThatCannotHappenLeavesTheProgramRunning) {
  ProgramPane demo(kDemoOptions);
  ASSERT_TRUE(started(demo));
  ASSERT_TRUE(demo.sendSignal(SIGTSTP));
  EXPECT_TRUE(takenOverAgain(demo));
  demo.session().sendKeys({"q"});
  EXPECT_TRUE(endedWithTerminalBack(demo, 0));
}

TEST(TerminalLayer, RedrawsAtTheNewSizeAfterAResize) {
  ProgramPane demo(kDemoOptions);
  ASSERT_TRUE(started(demo));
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
  EXPECT_TRUE(endedWithTerminalBack(demo, 0));
}

// Closing the pane hangs its terminal up. With SIGHUP ignored (nohup) the
// demo learns of it from the hangup event instead of the signal.
TEST(TerminalLayer, AHangupEndsTheProgramAtOnce) {
  for (const bool ignore_hangup : {false, true}) {
    SCOPED_TRACE(ignore_hangup ? "SIGHUP ignored" : "SIGHUP");
    ProgramPane demo(ProgramOptions{.stderr_to_pane = true, .ignore_hangup = ignore_hangup});
    ASSERT_TRUE(started(demo));
    const int pid = demo.pid();
    demo.session().killPane();
    EXPECT_TRUE(
        testsupport::waitUntil([&] { return !testsupport::processAlive(pid); }, kHangupDeadline));
  }
}

// With no /dev/tty to open, status 2 and the system's reason.
TEST(TerminalLayer, WithoutAControllingTerminalOpenFailsClearly) {
  const testsupport::ProcessResult r = testsupport::runProcess({"setsid", "-w", kTermDemoBinary});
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
    ProgramPane demo(kDemoOptions);
    const testsupport::EnvChanges env = {{"TERM", c.term}};
    if (c.error) {
      ASSERT_EQ(demo.start(kTermDemoBinary, env), "");
      ASSERT_TRUE(demo.record().waitForStatus()) << demo.session().captureText();
      EXPECT_NE(demo.session().captureText().find(*c.error), std::string::npos)
          << demo.session().captureText();
      EXPECT_TRUE(endedWithTerminalBack(demo, kExitCannotOpen));
    } else {
      ASSERT_TRUE(started(demo, env));
      EXPECT_EQ(modes(demo), kTakenOver);
      demo.session().sendKeys({"Up"});
      EXPECT_TRUE(demo.session().waitForText("last=key code=4096")) << demo.session().captureText();
      demo.session().sendKeys({"Escape"});
      EXPECT_TRUE(endedWithTerminalBack(demo, 0));
    }
  }
}

}  // namespace
