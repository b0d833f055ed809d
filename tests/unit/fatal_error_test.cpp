#include "src/fatal_error.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>

namespace {

// Stands for the terminal: says when unwinding gives it back.
struct Restorer {
  std::ostream& out;
  ~Restorer() { out << "restored\n"; }
};

TEST(FatalErrorReport, ReportsAfterUnwindingAndEndsWithStatusTwo) {
  std::ostringstream err;
  const int status = vornsim::runReportingFatalErrors(
      [&err] {
        const Restorer terminal{err};
        throw vornsim::FatalError("cannot open vornsim_log: Is a directory");
      },
      err);
  EXPECT_EQ(status, vornsim::kFatalExitStatus);
  EXPECT_EQ(err.str(), "restored\nvornsim: cannot open vornsim_log: Is a directory\n");
}

TEST(FatalErrorReport, AnyOtherEscapingErrorIsReportedTheSameWay) {
  std::ostringstream err;
  EXPECT_EQ(vornsim::runReportingFatalErrors([] { throw std::runtime_error("boom"); }, err),
            vornsim::kFatalExitStatus);
  EXPECT_EQ(err.str(), "vornsim: boom\n");
}

TEST(FatalErrorReport, ANormalEndIsSilentWithStatusZero) {
  std::ostringstream err;
  bool ran = false;
  EXPECT_EQ(vornsim::runReportingFatalErrors([&ran] { ran = true; }, err), 0);
  EXPECT_TRUE(ran);
  EXPECT_EQ(err.str(), "");
}

}  // namespace
