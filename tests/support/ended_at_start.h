#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/support/program_pane.h"

namespace testsupport {

// The program ended at start with status 2 and exactly this line on
// standard error, the terminal as it was.
inline testing::AssertionResult abortedWith(const ProgramPane& pane, const std::string& reason) {
  const std::optional<int> status = pane.waitForStatus();
  if (status != 2) {
    return testing::AssertionFailure() << "status " << status.value_or(-1) << ", expected 2";
  }
  if (pane.record().before() != pane.record().after()) {
    return testing::AssertionFailure() << "stty -g before: " << pane.record().before().value_or("")
                                       << "\nafter:  " << pane.record().after().value_or("");
  }
  if (pane.alternateScreen()) {
    return testing::AssertionFailure() << "the alternate screen is still on";
  }
  const std::string expected = "vornsim: " + reason + "\n";
  if (pane.stderrText() != expected) {
    return testing::AssertionFailure() << "standard error: " << pane.stderrText();
  }
  return testing::AssertionSuccess();
}

}  // namespace testsupport
