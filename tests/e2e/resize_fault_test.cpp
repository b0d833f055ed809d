// Bursts of resizes, a resize notice at the same size, and tiny and huge panes.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "term/fd_io.h"
#include "tests/support/e2e_basics.h"
#include "tests/support/main_screen_picture.h"
#include "tests/support/process.h"
#include "tests/support/program_pane.h"
#include "tests/support/tmux_session.h"

namespace {

using testsupport::kProgramBinary;
using testsupport::ProgramOptions;
using testsupport::ProgramPane;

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
  ASSERT_EQ(term::writeAll(tty.get(), std::string(testsupport::kCursorHome) +
                                          std::string(testsupport::kEraseScreen)),
            0);
  ASSERT_TRUE(testsupport::waitUntil([&] {
    return pane.session().captureText().find(testsupport::kBoxCorner) == std::string::npos;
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

}  // namespace
