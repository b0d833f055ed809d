#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/e2e_basics.h"
#include "tests/support/launcher.h"
#include "tests/support/program_pane.h"
#include "tests/support/tmux_session.h"

namespace {

using testsupport::kProgramBinary;
using testsupport::ProgramPane;

// Keys typed while the program is still starting wait in the terminal's
// input queue; the takeover must keep them, as a shell does for the command
// typed ahead of its prompt. The launcher holds the program back until the
// test has seen the key echoed, so the key is queued before the takeover.
TEST(Typeahead, AKeyTypedBeforeTheTakeoverStillCounts) {
  ProgramPane pane;
  const std::filesystem::path go = pane.workDir().parent_path() / "go";
  const std::string launcher = testsupport::writeLauncher(
      pane, "#!/bin/sh\nwhile [ ! -e '" + go.string() + "' ]; do sleep 0.02; done\nexec '" +
                kProgramBinary + "'\n");
  ASSERT_EQ(pane.start(launcher), "");
  pane.session().sendKeys({"?"});
  ASSERT_TRUE(pane.session().waitForText("?")) << "the key was not echoed";
  std::ofstream(go).close();
  EXPECT_TRUE(pane.session().waitForText("Press any key to return")) << "the key was lost";
  pane.session().sendKeys({"x"});
  std::string diff;
  EXPECT_TRUE(pane.waitForMainPicture(diff)) << diff;
  EXPECT_TRUE(pane.leaveWithEscape());
}

}  // namespace
