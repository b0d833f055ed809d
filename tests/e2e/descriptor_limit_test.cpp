// Too few file descriptors at start: status 2 and the failing call's own reason.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/support/injected_fault.h"
#include "tests/support/program_pane.h"
#include "tests/support/sanitized_build.h"

namespace {

using testsupport::ProgramPane;
using testsupport::startWith;

// Two pipes and the terminal need five descriptors beyond the standard
// three: under 4 the first pipe fails, under 6 the second. No fault is
// injected; the errno must be the pipe's, not that of a later call.
TEST(InjectedFaultLimits, TooFewDescriptorsNameThePipesOwnError) {
  if (testsupport::kSanitizedBuild) {
    GTEST_SKIP() << "a sanitizer's runtime needs descriptors of its own at start";
  }
  for (const int limit : {4, 6}) {
    SCOPED_TRACE("ulimit -n " + std::to_string(limit));
    ProgramPane pane;
    ASSERT_EQ(startWith(pane, std::nullopt, "ulimit -n " + std::to_string(limit)), "");
    ASSERT_EQ(pane.waitForStatus(), 2);
    const std::string line = pane.stderrText();
    EXPECT_TRUE(line.starts_with("vornsim: ") && line.ends_with(": Too many open files\n") &&
                line.find('\n') == line.size() - 1)
        << line;
    EXPECT_EQ(pane.record().before(), pane.record().after());
    EXPECT_FALSE(pane.alternateScreen());
  }
}

}  // namespace
