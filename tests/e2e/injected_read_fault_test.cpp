// The exit keys come through the reader; a preloaded shim
// (tests/support/fault_shim) makes its reads fail for good, or takes away
// every way to wake it. Either way the program must still end, with the
// terminal given back and a status that says how.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "tests/e2e/built_binaries.h"
#include "tests/support/answering_pty.h"
#include "tests/support/sanitized_build.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::AnsweringPty;
using testsupport::PtyOptions;

constexpr const char* kShim = VORNSIM_FAULT_SHIM;
constexpr int kFatalStatus = 2;
// A box corner of the main screen: the first frame is out.
constexpr std::string_view kFirstFrame = "\xe2\x94\x8c";
constexpr std::string_view kLeaveAlternate = "\x1b[?1049l";

// A sanitizer's runtime must be the first library loaded, so a preloaded
// shim cannot work there.
#define SKIP_UNLESS_PRELOAD_WORKS()                                                    \
  if (testsupport::kSanitizedBuild) {                                                  \
    GTEST_SKIP() << "a sanitized build's runtime leaves no room for a preloaded shim"; \
  }

// The alternate screen was left before the line, and the line came last.
testing::AssertionResult gaveBackThenSaid(const std::string& out, const std::string& line) {
  const std::string crlf_line = line + "\r\n";
  const std::size_t left = out.rfind(kLeaveAlternate);
  if (!out.ends_with(crlf_line) || left == std::string::npos ||
      left > out.size() - crlf_line.size()) {
    return testing::AssertionFailure()
           << "not the give-back then " << testing::PrintToString(line) << ": "
           << testing::PrintToString(
                  out.substr(out.size() - std::min<std::size_t>(out.size(), 120)));
  }
  return testing::AssertionSuccess();
}

// EBADF that lasts stops the reader for good: no exit key could come, so
// the program ends and says why. EIO is the terminal's hang-up, as ever.
TEST(InjectedReadFault, AReadThatKeepsFailingEndsTheProgram) {
  SKIP_UNLESS_PRELOAD_WORKS();
  struct Case {
    int err;
    std::string line;
  };
  const Case cases[] = {
      {EBADF, std::string("vornsim: cannot read the terminal: ") + std::strerror(EBADF)},
      {EIO, "vornsim: the terminal hung up"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const testsupport::TempDir dir;
    const std::filesystem::path armed = dir.path() / "reads-fail";
    AnsweringPty pty(testsupport::kProgramBinary, dir.path(),
                     PtyOptions{.env = {{"LD_PRELOAD", kShim},
                                        {"VORNSIM_FAULT_READ_ERRNO", std::to_string(c.err)},
                                        {"VORNSIM_FAULT_READ_ARMED", armed.string()}}});
    ASSERT_TRUE(pty.waitForOutput(kFirstFrame)) << testing::PrintToString(pty.output());
    std::ofstream{armed};
    pty.send("x");
    EXPECT_EQ(pty.waitForExit(), kFatalStatus);
    EXPECT_TRUE(gaveBackThenSaid(pty.output(), c.line));
  }
}

// Neither the wake byte nor its fallback can reach the reader's wait.
TEST(InjectedReadFault, EscEndsItWhenTheReaderCannotBeWoken) {
  SKIP_UNLESS_PRELOAD_WORKS();
  const testsupport::TempDir dir;
  AnsweringPty pty(testsupport::kProgramBinary, dir.path(),
                   PtyOptions{.env = {{"LD_PRELOAD", kShim}, {"VORNSIM_FAULT_NO_WAKE", "1"}}});
  ASSERT_TRUE(pty.waitForOutput(kFirstFrame)) << testing::PrintToString(pty.output());
  pty.send("\x1b");
  EXPECT_EQ(pty.waitForExit(), 0);
  EXPECT_NE(pty.output().rfind(kLeaveAlternate), std::string::npos);
}

}  // namespace
