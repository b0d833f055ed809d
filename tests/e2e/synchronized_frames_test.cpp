#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "tests/support/e2e_basics.h"
#include "tests/support/file_text.h"
#include "tests/support/launcher.h"
#include "tests/support/program_pane.h"
#include "tests/support/tmux_session.h"

namespace {

using testsupport::kBeginSynchronizedOutput;
using testsupport::kCancel;  // the way out starts with it
using testsupport::kEndSynchronizedOutput;
using testsupport::kProgramBinary;
using testsupport::ProgramPane;

// What drawing is left once every update from a begin to its end is taken
// out of the bytes between the first update and the way out.
std::string outsideUpdates(std::string_view bytes) {
  bytes.remove_prefix(std::min(bytes.find(kBeginSynchronizedOutput), bytes.size()));
  bytes = bytes.substr(0, bytes.find(kCancel));
  std::string outside;
  while (!bytes.empty()) {
    if (!bytes.starts_with(kBeginSynchronizedOutput)) {
      const std::size_t next = std::min(bytes.find(kBeginSynchronizedOutput), bytes.size());
      outside += bytes.substr(0, next);
      bytes.remove_prefix(next);
      continue;
    }
    const std::size_t end = bytes.find(kEndSynchronizedOutput);
    if (end == std::string_view::npos) {
      return outside + std::string(bytes);  // an update never ended
    }
    bytes.remove_prefix(end + kEndSynchronizedOutput.size());
  }
  return outside;
}

// A terminal that knows synchronized updates shows each frame whole: the
// first picture, a change of screen and the repaint after a resize each come
// inside one update, and nothing is drawn outside them.
TEST(SynchronizedFrames, EveryFrameComesInsideOneUpdate) {
  ProgramPane pane;
  const std::filesystem::path dir = pane.workDir().parent_path();
  const std::filesystem::path go = dir / "go";
  const std::filesystem::path out = dir / "pane_output";
  const std::string launcher = testsupport::writeLauncher(
      pane, "#!/bin/sh\nwhile [ ! -e '" + go.string() + "' ]; do sleep 0.02; done\nexec '" +
                kProgramBinary + "'\n");
  ASSERT_EQ(pane.start(launcher), "");
  pane.session().tmux({"pipe-pane", "-o", "cat >>'" + out.string() + "'"});
  std::ofstream(go).close();

  std::string diff;
  ASSERT_TRUE(pane.waitForMainPicture(diff)) << diff;
  pane.session().sendKeys({"?"});
  ASSERT_TRUE(pane.session().waitForText("Press any key to return"));
  pane.session().sendKeys({"x"});
  ASSERT_TRUE(pane.waitForMainPicture(diff)) << diff;
  pane.session().resize(100, 30);
  ASSERT_TRUE(pane.waitForMainPicture(diff)) << diff;
  pane.session().sendKeys({"Escape"});
  ASSERT_EQ(pane.waitForStatus(), 0);
  // The pipe's reader may lag behind the pane: wait for the way out to reach it.
  ASSERT_TRUE(testsupport::waitUntil(
      [&] { return testsupport::readFile(out).find(kCancel) != std::string::npos; }));
  pane.session().tmux({"pipe-pane"});

  const std::string bytes = testsupport::readFile(out);
  ASSERT_NE(bytes.find(kBeginSynchronizedOutput), std::string::npos) << "no update at all";
  EXPECT_EQ(outsideUpdates(bytes), "");
}

}  // namespace
