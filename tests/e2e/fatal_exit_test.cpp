// A fatal error after the takeover, on a pty whose far side reads the
// program's standard error too: everything taken over is given back before
// the one line that says why, and that line is the last thing written.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "tests/support/answering_pty.h"
#include "tests/support/e2e_basics.h"
#include "tests/support/temp_dir.h"
#include "tests/support/unopenable_log.h"

namespace {

using testsupport::AnsweringPty;
using testsupport::kBoxCorner;
using testsupport::kBracketedPasteOff;
using testsupport::kKeyboardPop;
using testsupport::kKeyboardPushDisambiguate;
using testsupport::kLeaveAlternateScreen;
using testsupport::kProgramBinary;
using testsupport::kShowCursor;
using testsupport::QueryAnswer;

using testsupport::kFatalStatus;

TEST(FatalExit, TheLineComesAfterEverythingIsGivenBack) {
  struct Case {
    const char* name;
    QueryAnswer answer;
    std::string_view taken;  // what must be out before the log goes
    bool pushed;
  };
  const Case cases[] = {
      {"kitty-protocol terminal", QueryAnswer::kProtocolAndDeviceAttributes,
       kKeyboardPushDisambiguate, true},
      {"any other terminal", QueryAnswer::kDeviceAttributesOnly, kBoxCorner, false},
  };
  // Output processing is back on when the line goes out: its newline
  // arrives as CR LF.
  const std::string line =
      std::string("vornsim: cannot open vornsim_log: ") + std::strerror(ENXIO) + "\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const testsupport::TempDir dir;
    AnsweringPty pty(kProgramBinary, dir.path(), c.answer);
    ASSERT_TRUE(pty.waitForOutput(c.taken)) << pty.output();
    ASSERT_NO_FATAL_FAILURE(testsupport::makeTheLogUnopenable(dir.path()));
    EXPECT_EQ(pty.waitForExit(), kFatalStatus);
    const std::string& out = pty.output();
    ASSERT_TRUE(out.ends_with(line))
        << testing::PrintToString(out.substr(out.size() - std::min<std::size_t>(out.size(), 80)));
    // From the last frame's first box on, up to the line.
    const std::size_t frame_at = out.rfind(kBoxCorner);
    ASSERT_NE(frame_at, std::string::npos);
    const std::string_view given_back =
        std::string_view(out).substr(frame_at, out.size() - line.size() - frame_at);
    for (const std::string_view undo : {kBracketedPasteOff, kShowCursor, kLeaveAlternateScreen}) {
      EXPECT_TRUE(given_back.find(undo) != std::string_view::npos)
          << testing::PrintToString(std::string(undo)) << " missing before the line";
    }
    EXPECT_EQ(given_back.find(kKeyboardPop) != std::string_view::npos, c.pushed)
        << "the keyboard mode popped " << (c.pushed ? "never" : "though never pushed");
  }
}

}  // namespace
