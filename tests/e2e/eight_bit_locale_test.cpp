// The program under locales whose charset is not UTF-8 (LANG unset over ssh,
// C, POSIX, ISO-8859-1): the bytes it writes, taken from the pane as they
// leave the program, hold nothing an 8-bit terminal would take for a C1
// control, and replayed into an 8-bit terminal they still draw the boxes.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "term/attr.h"
#include "term/shown_glyph.h"
#include "tests/support/e2e_basics.h"
#include "tests/support/file_text.h"
#include "tests/support/main_screen_picture.h"
#include "tests/support/proc_stats.h"
#include "tests/support/process.h"
#include "tests/support/program_pane.h"
#include "tests/support/temp_dir.h"
#include "tests/support/terminfo_entry.h"
#include "tests/support/tmux_session.h"
#include "tests/support/vterm_terminal.h"

namespace {

using testsupport::EnvChanges;
using testsupport::kLeaveAlternateScreen;
using testsupport::kProgramBinary;
using testsupport::kTerminalHeight;
using testsupport::kTerminalWidth;
using testsupport::ProgramOptions;
using testsupport::ProgramPane;

// xterm switches its line-drawing set through G0.
constexpr std::string_view kXtermLineDrawingOn = "\x1b(0";
// Designates ASCII into G0 again. Left out, the letters that stand for lines would go on showing
// as lines in whatever prints next.
constexpr std::string_view kXtermLineDrawingOff = "\x1b(B";
// Pairs as terminfo's acsc has them: the VT100 letter of a glyph, then the byte to send for it.
// Both halves are equal here, so a corner named l goes out as l between on and off.
constexpr std::string_view kXtermLineDrawingMap =
    "``aaffggiijjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~";

// tmux's entry shifts to G1 instead, which enacs designates.
constexpr std::string_view kTmuxLineDrawingOn = "\x0e";
constexpr std::string_view kTmuxLineDrawingOff = "\x0f";
// Pairs as in xterm's map, with +, the comma, -, the full stop, 0 and h added.
constexpr std::string_view kTmuxLineDrawingMap =
    "++,,--..00``aaffgghhiijjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~";

// The last cell of a pane this size is a box's corner, so every frame ends
// with the set on and only the way out can switch it off.
constexpr int kCornerLastWidth = 71;
constexpr int kCornerLastHeight = 17;

constexpr const char* kNoLineDrawingType = "vorn-no-line-drawing";
// An @ cancels a capability that use= would bring in, and it must stand before the use= to have
// effect. The name on the first line has to match kNoLineDrawingType, which the test puts in TERM.
constexpr const char* kNoLineDrawingEntry = R"(
vorn-no-line-drawing|xterm-256color without a line-drawing set,
	acsc@, enacs@, rmacs@, smacs@, use=xterm-256color,
)";

// Holds the program back until the pane's output is piped to a file, so
// the file has every byte the program writes.
constexpr const char* kGateScript =
    "#!/bin/sh\nwhile [ ! -e \"$0.go\" ]; do sleep 0.02; done\nexec ";

// Runs the program in a pane while tmux copies the pane's output to a file, then feeds that file
// to a terminal emulator of the same size. Tests thus judge the bytes the program wrote, not
// tmux's reading of them.
class RecordedProgram {
 public:
  // Only writes the gate script; nothing runs until start(). The size is kept because a replay at
  // another width would wrap and place cells differently.
  explicit RecordedProgram(ProgramOptions options = {})
      : pane_(options),
        width_(options.width),
        height_(options.height),
        raw_(dir_.path() / "raw"),
        gate_(pane_.workDir() / "gated") {
    std::ofstream script(gate_);
    // kGateScript ends in "exec ", so the quoted path completes its last line and the program
    // replaces the waiting shell under the same process id.
    script << kGateScript << '"' << kProgramBinary << "\"\n";
    // Closing flushes the text and drops the write descriptor; Linux refuses to execute a file
    // still open for writing.
    script.close();
    std::filesystem::permissions(gate_, std::filesystem::perms::owner_all);
  }

  // Returns an empty string on success, otherwise the reason. The order matters: the gate runs
  // first so that there is a pane to pipe, the pipe is attached next, and only then is the program
  // let go.
  std::string start(const EnvChanges& env) {
    if (std::string error = pane_.start(gate_.string(), env); !error.empty()) {
      return error;
    }
    const auto piped = pane_.session().tmux({"pipe-pane", "-o", "cat >> '" + raw_.string() + "'"});
    if (piped.status != 0) {
      return "pipe-pane: " + piped.err;
    }
    // The pane runs the script by its full path, so "$0.go" in it names this file. Its mere
    // existence ends the loop, and it can stay empty.
    std::ofstream(gate_.string() + ".go").close();
    return {};
  }

  const ProgramPane& pane() const { return pane_; }
  // A snapshot: while the program runs, it may stop in the middle of a frame or an escape
  // sequence, so callers poll until it holds what they expect.
  std::string bytes() const { return testsupport::readFile(raw_); }

  // An 8-bit terminal that has been sent everything so far.
  std::unique_ptr<testsupport::VtermTerminal> replayed() const {
    // A new terminal for each call, fed from the first byte, so no state is carried over from an
    // earlier, partial replay.
    auto terminal =
        std::make_unique<testsupport::VtermTerminal>(width_, height_, term::Charset::kEightBit);
    terminal->feed(bytes());
    return terminal;
  }

 private:
  // Declaration order counts: raw_ is built from dir_ and gate_ from pane_. Destruction runs
  // backwards, so the pane is gone before the directory its output is piped into.
  testsupport::TempDir dir_;
  ProgramPane pane_;
  int width_;
  int height_;
  std::filesystem::path raw_;
  std::filesystem::path gate_;
};

// Gives the offset, so that a failure shows where the byte is. A UTF-8 box corner, e2 94 8c, would
// be reported at its e2; its 94 and 8c fall in the C1 range, 80 to 9f.
std::optional<std::size_t> firstByteOver7Bits(const std::string& bytes) {
  // Masking the top bit works whether char is signed or not; a comparison with 0x7f would miss
  // these bytes where it is signed.
  const auto at = std::find_if(bytes.begin(), bytes.end(), [](char c) { return (c & 0x80) != 0; });
  if (at == bytes.end()) {
    return std::nullopt;
  }
  return static_cast<std::size_t>(at - bytes.begin());
}

// Each text must occur somewhere within a single row; neither its column nor the order of the rows
// is checked.
bool showsRows(const testsupport::VtermTerminal& terminal, const std::vector<std::string>& rows) {
  return std::all_of(rows.begin(), rows.end(), [&](const std::string& row) {
    for (int y = 0; y < terminal.height(); ++y) {
      if (terminal.rowText(y).find(row) != std::string::npos) {
        return true;
      }
    }
    return false;
  });
}

TEST(EightBitLocale, BoxesComeThroughTheLineDrawingSetOrAsAsciiAndNoByteIsOver7Bits) {
  const testsupport::TempDir terminfo;
  ASSERT_EQ(testsupport::compileTerminfo(terminfo.path(), kNoLineDrawingEntry), "");
  struct Case {
    const char* what;
    EnvChanges env;
    term::LineDrawingSet line_drawing;  // what the type's entry has
    std::vector<std::string> about_rows;
  };
  const std::vector<std::string> ascii_arrows = {
      "Ctrl+<  Move to Node Left", "Ctrl+v  Move to Node Down", "Ctrl+^  Move to Node Up",
      "Ctrl+>  Move to Node Right"};
  const term::LineDrawingSet xterm_set(kXtermLineDrawingMap);
  // LC_ALL outranks LC_CTYPE, which outranks LANG, so the cases that are about LANG clear the
  // other two, or the tester's own environment would decide.
  const Case cases[] = {
      {"LANG=C",
       {{"TERM", "xterm-256color"},
        {"LC_ALL", std::nullopt},
        {"LC_CTYPE", std::nullopt},
        {"LANG", "C"}},
       xterm_set,
       ascii_arrows},
      {"LC_ALL=POSIX over a UTF-8 LANG",
       {{"TERM", "xterm-256color"}, {"LC_ALL", "POSIX"}, {"LANG", "C.UTF-8"}},
       xterm_set,
       ascii_arrows},
      {"ISO-8859-1",
       {{"TERM", "xterm-256color"},
        {"LC_ALL", std::nullopt},
        {"LC_CTYPE", std::nullopt},
        {"LANG", "de_DE.ISO-8859-1"}},
       xterm_set,
       ascii_arrows},
      {"no locale variable, an entry without a line-drawing set",
       {{"TERM", kNoLineDrawingType},
        {"TERMINFO", terminfo.path().string()},
        {"LC_ALL", std::nullopt},
        {"LC_CTYPE", std::nullopt},
        {"LANG", std::nullopt}},
       term::LineDrawingSet(),
       ascii_arrows},
  };
  const std::vector<testsupport::ScreenCell> main_picture = testsupport::expectedScreen(
      testsupport::mainScreenPicture(kTerminalWidth, kTerminalHeight), term::OutputMode::k256);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordedProgram program;
    ASSERT_EQ(program.start(c.env), "");
    const auto expected = testsupport::expectedScreen(
        testsupport::mainScreenPicture(kTerminalWidth, kTerminalHeight), term::OutputMode::k256,
        term::Charset::kEightBit, c.line_drawing);
    std::string diff;
    // Both the program's drawing and the copy to the file take time, so the whole replay is
    // repeated until it matches; diff keeps the last mismatch for the message.
    EXPECT_TRUE(testsupport::waitUntil([&] {
      diff = testsupport::screenDifferences(*program.replayed(), expected);
      return diff.empty();
    })) << diff;
    if (!c.line_drawing.empty()) {
      // Drawn from the set, the boxes look as they do in UTF-8.
      EXPECT_EQ(testsupport::screenDifferences(*program.replayed(), main_picture), "");
    }

    program.pane().session().sendKeys({"F1"});
    EXPECT_TRUE(testsupport::waitUntil([&] {
      return showsRows(*program.replayed(), c.about_rows);
    })) << program.replayed()->rowText(12);
    // This Escape only closes the screen F1 opened. The main picture must be back before the next
    // one is sent, which ends the program.
    program.pane().session().sendKeys({"Escape"});
    EXPECT_TRUE(testsupport::waitUntil(
        [&] { return testsupport::screenDifferences(*program.replayed(), expected).empty(); }));
    EXPECT_TRUE(program.pane().leaveWithEscape());

    const std::string bytes = program.bytes();
    EXPECT_EQ(firstByteOver7Bits(bytes), std::nullopt);
    // Whatever drew last, the set is off when the shell gets the terminal.
    const std::size_t on = bytes.rfind(kXtermLineDrawingOn);
    // Without a set in the entry, the switching sequence must not appear at all, not even as a
    // guess at what the terminal takes.
    if (c.line_drawing.empty()) {
      EXPECT_EQ(on, std::string::npos);
    } else {
      // An assertion that stops the test, since the offset is where the next search starts.
      ASSERT_NE(on, std::string::npos);
      EXPECT_NE(bytes.find(kXtermLineDrawingOff, on), std::string::npos);
    }
  }
}

// Wherever the program leaves the alternate screen, the set it last switched
// on has been switched off before; leaves counts those places.
testing::AssertionResult setOffAtEveryLeave(const std::string& bytes, std::string_view on,
                                            std::string_view off, int leaves) {
  int seen = 0;
  for (std::size_t leave = bytes.find(kLeaveAlternateScreen); leave != std::string::npos;
       leave = bytes.find(kLeaveAlternateScreen, leave + 1)) {
    ++seen;
    // Finds the last switch-on before this leave, then the first switch-off after it, which must
    // also precede the leave. With on at 100 and leave at 200, an off at 140 passes and one at 230
    // fails.
    const std::size_t last_on = bytes.rfind(on, leave);
    if (last_on == std::string::npos) {
      return testing::AssertionFailure() << "leave " << seen << ": the set was never on";
    }
    const std::size_t next_off = bytes.find(off, last_on + on.size());
    if (next_off == std::string::npos || next_off > leave) {
      return testing::AssertionFailure() << "leave " << seen << " at byte " << leave
                                         << ": the set is still on from byte " << last_on;
    }
  }
  // Too few leaves fail as well, so a caller that polls keeps waiting while the file is still
  // behind.
  if (seen != leaves) {
    return testing::AssertionFailure()
           << seen << " leaves of the alternate screen, expected " << leaves;
  }
  return testing::AssertionSuccess();
}

TEST(EightBitLocale, EveryWayOutTurnsTheLineDrawingSetOff) {
  struct Terminal {
    const char* type;
    std::string_view on;
    std::string_view off;
    std::string_view map;
  };
  const Terminal terminals[] = {
      {"xterm-256color", kXtermLineDrawingOn, kXtermLineDrawingOff, kXtermLineDrawingMap},
      {"tmux-256color", kTmuxLineDrawingOn, kTmuxLineDrawingOff, kTmuxLineDrawingMap},
  };
  enum class Way { kEscape, kCtrlC, kTerminate, kStopThenEscape };
  struct WayOut {
    const char* what;
    Way way;
    int status;
  };
  const WayOut ways[] = {
      {"Esc", Way::kEscape, 0},
      {"Ctrl+C", Way::kCtrlC, 0},
      {"SIGTERM", Way::kTerminate, testsupport::kShellSignalBase + SIGTERM},
      {"SIGTSTP from outside, SIGCONT, then Esc", Way::kStopThenEscape, 0},
  };
  for (const Terminal& t : terminals) {
    const auto boxes = testsupport::expectedScreen(
        testsupport::mainScreenPicture(kCornerLastWidth, kCornerLastHeight), term::OutputMode::k256,
        term::Charset::kEightBit, term::LineDrawingSet(t.map));
    for (const WayOut& w : ways) {
      SCOPED_TRACE(std::string(t.type) + ", " + w.what);
      // A group of its own, as a shell's job, so that the stop is not dropped.
      RecordedProgram program(ProgramOptions{
          .width = kCornerLastWidth, .height = kCornerLastHeight, .own_process_group = true});
      ASSERT_EQ(program.start({{"TERM", t.type},
                               {"LC_ALL", std::nullopt},
                               {"LC_CTYPE", std::nullopt},
                               {"LANG", "C"}}),
                "");
      const ProgramPane& pane = program.pane();
      // Used before the way out, so that the set has been switched on by then, and again after
      // SIGCONT to see the repaint.
      const auto expect_boxes = [&] {
        std::string diff;
        const bool shown = testsupport::waitUntil([&] {
          diff = testsupport::screenDifferences(*program.replayed(), boxes);
          return diff.empty();
        });
        EXPECT_TRUE(shown) << diff;
      };
      expect_boxes();
      // Ending the program leaves the alternate screen once; the stop adds a leave of its own,
      // hence 2 in that case.
      int leaves = 1;
      switch (w.way) {
        case Way::kEscape:
          pane.session().sendKeys({"Escape"});
          break;
        case Way::kCtrlC:
          pane.session().sendKeys({"C-c"});
          break;
        case Way::kTerminate:
          ASSERT_TRUE(pane.sendSignal(SIGTERM));
          break;
        case Way::kStopThenEscape: {
          ASSERT_TRUE(pane.sendSignal(SIGTSTP));
          const int pid = pane.pid();
          ASSERT_TRUE(
              testsupport::waitUntil([&] { return testsupport::processState(pid) == 'T'; }));
          EXPECT_TRUE(pane.terminalGivenBackWhileStopped());
          // Checked while the program is stopped, when exactly one leave can have been written.
          // After SIGCONT and Escape there is a second, and a count of 1 would no longer hold.
          EXPECT_TRUE(testsupport::waitUntil([&] {
            return setOffAtEveryLeave(program.bytes(), t.on, t.off, 1);
          })) << setOffAtEveryLeave(program.bytes(), t.on, t.off, 1).message();
          // A stopped process reads no keys, so it has to be continued and seen to repaint before
          // Escape is sent.
          ASSERT_TRUE(pane.sendSignal(SIGCONT));
          expect_boxes();
          pane.session().sendKeys({"Escape"});
          leaves = 2;
          break;
        }
      }
      EXPECT_EQ(pane.waitForStatus(), w.status);
      EXPECT_TRUE(pane.terminalGivenBack());
      // The pipe to the file may lag behind the pane.
      EXPECT_TRUE(testsupport::waitUntil([&] {
        return setOffAtEveryLeave(program.bytes(), t.on, t.off, leaves);
      })) << setOffAtEveryLeave(program.bytes(), t.on, t.off, leaves).message();
      // Comes after the wait for the last leave, so the bytes checked include the frames and the
      // way out up to there.
      EXPECT_EQ(firstByteOver7Bits(program.bytes()), std::nullopt);
    }
  }
}

}  // namespace
