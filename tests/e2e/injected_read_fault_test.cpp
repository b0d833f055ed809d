// The reader's reads of the terminal made to fail for good by a preloaded
// shim: no exit key can come through, so the program must end by itself,
// give the terminal back and say why.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "tests/support/answering_pty.h"
#include "tests/support/e2e_basics.h"
#include "tests/support/injected_fault.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::AnsweringPty;
using testsupport::kBoxCorner;
using testsupport::kFaultShim;
using testsupport::kLeaveAlternateScreen;
using testsupport::PtyOptions;

using testsupport::kFatalStatus;

// The alternate screen was left before the line, and the line came last.
testing::AssertionResult gaveBackThenSaid(const std::string& out, const std::string& line) {
  const std::string crlf_line = line + "\r\n";
  const std::size_t left = out.rfind(kLeaveAlternateScreen);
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
                     PtyOptions{.env = {{"LD_PRELOAD", kFaultShim},
                                        {"VORNSIM_FAULT_READ_ERRNO", std::to_string(c.err)},
                                        {"VORNSIM_FAULT_READ_ARMED", armed.string()}}});
    ASSERT_TRUE(pty.waitForOutput(kBoxCorner)) << testing::PrintToString(pty.output());
    std::ofstream(armed).close();  // arms the fault
    pty.send("x");
    EXPECT_EQ(pty.waitForExit(), kFatalStatus);
    EXPECT_TRUE(gaveBackThenSaid(pty.output(), c.line));
  }
}

}  // namespace
