#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "tests/support/e2e_basics.h"
#include "tests/support/file_text.h"
#include "tests/support/program_pane.h"
#include "tests/support/tmux_session.h"

namespace {

using testsupport::kProgramBinary;
using testsupport::ProgramPane;

// Redraws to let pass, unchanged, while the pane's output is collected.
constexpr long kQuietDraws = 3;

// Draws begun so far: each writes its first log line before its frame, so
// once one has begun, every frame before it is out.
long drawsBegun(const ProgramPane& pane) {
  const std::string log = pane.log();
  long draws = 0;
  for (std::size_t at = log.find("Node Row: 0\n"); at != std::string::npos;
       at = log.find("Node Row: 0\n", at + 1)) {
    ++draws;
  }
  return draws;
}

bool waitForDraws(const ProgramPane& pane, long more) {
  const long target = drawsBegun(pane) + more;
  return testsupport::waitUntil([&] { return drawsBegun(pane) >= target; });
}

// What the program sends to the pane while kQuietDraws redraws pass.
std::string outputOverQuietDraws(const ProgramPane& pane) {
  const std::filesystem::path out = pane.workDir().parent_path() / "pane_output";
  std::filesystem::remove(out);
  pane.session().tmux({"pipe-pane", "-o", "cat >>'" + out.string() + "'"});
  EXPECT_TRUE(waitForDraws(pane, kQuietDraws + 1));
  pane.session().tmux({"pipe-pane"});
  return testsupport::readFile(out);
}

// A resize of one side only is a resize: the picture follows it. Once it
// has been painted at the new size, unchanged redraws send nothing again.
TEST(ResizeOneSide, ThePictureFollowsAndLaterRedrawsStayQuiet) {
  struct Size {
    int width;
    int height;
  };
  ProgramPane pane;
  ASSERT_TRUE(pane.startAndWaitForMainPicture(kProgramBinary));
  std::string diff;
  for (const Size s : {Size{100, 24}, Size{100, 30}, Size{60, 30}, Size{60, 20}}) {
    SCOPED_TRACE(testing::Message() << s.width << "x" << s.height);
    pane.session().resize(s.width, s.height);
    ASSERT_EQ(pane.session().paneWidth(), s.width);
    ASSERT_EQ(pane.session().paneHeight(), s.height);
    ASSERT_TRUE(pane.waitForMainPicture(diff)) << diff;
    ASSERT_TRUE(waitForDraws(pane, 2));
    EXPECT_EQ(outputOverQuietDraws(pane).size(), 0U) << "unchanged redraws after the resize";
  }
  EXPECT_TRUE(pane.leaveWithEscape());
}

}  // namespace
