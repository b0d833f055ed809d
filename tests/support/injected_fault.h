#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "tests/support/e2e_basics.h"
#include "tests/support/ended_at_start.h"
#include "tests/support/launcher.h"
#include "tests/support/process.h"
#include "tests/support/program_pane.h"
#include "tests/support/sanitized_build.h"
#include "tests/support/tmux_session.h"

namespace testsupport {

// Preloaded by the rows that make one call of the program fail.
inline constexpr const char* kFaultShim = VORNSIM_FAULT_SHIM;

// A sanitizer's runtime must be the first library loaded, and it replaces
// the allocator itself, so a preloaded shim cannot work there.
#define SKIP_UNLESS_PRELOAD_WORKS()                                                    \
  if (testsupport::kSanitizedBuild) {                                                  \
    GTEST_SKIP() << "a sanitized build's runtime leaves no room for a preloaded shim"; \
  }

// What the shim makes fail: the nth call of `call` (see fault_shim.cpp),
// counted once `after` has returned after_nth times.
struct Fault {
  std::string call{};
  long nth = 1;
  int err = EINTR;
  std::string on{};  // open: the path; write: "tty", "pipe" or "file"
  std::string after{};
  long after_nth = 1;
  bool lasting = false;      // every matching call from the nth on
  std::string containing{};  // write: only bytes that hold this text
  bool short_write = false;  // write: the first to fail writes half instead
};

// The program's environment for fault; mark appears once it is reached.
inline EnvChanges faultEnvironment(const Fault& fault, const std::filesystem::path& mark) {
  EnvChanges env{{"LD_PRELOAD", kFaultShim},
                 {"VORNSIM_FAULT_CALL", fault.call},
                 {"VORNSIM_FAULT_NTH", std::to_string(fault.nth)},
                 {"VORNSIM_FAULT_ERRNO", std::to_string(fault.err)},
                 {"VORNSIM_FAULT_MARK", mark.string()}};
  if (!fault.on.empty()) {
    env.emplace_back("VORNSIM_FAULT_ON", fault.on);
  }
  if (!fault.after.empty()) {
    env.emplace_back("VORNSIM_FAULT_AFTER", fault.after);
    env.emplace_back("VORNSIM_FAULT_AFTER_NTH", std::to_string(fault.after_nth));
  }
  if (fault.lasting) {
    env.emplace_back("VORNSIM_FAULT_LASTING", "1");
  }
  if (!fault.containing.empty()) {
    env.emplace_back("VORNSIM_FAULT_CONTAINING", fault.containing);
  }
  if (fault.short_write) {
    env.emplace_back("VORNSIM_FAULT_SHORT", "1");
  }
  return env;
}

// Where the shim leaves its mark once the fault is reached.
inline std::filesystem::path markOf(const ProgramPane& pane) {
  return pane.workDir().parent_path() / "fault-reached";
}

// Starts the program through a script that runs prelude, then the program
// with the shim and fault in its environment alone: the pane's shell and
// the wrapper's stty must not fail too.
inline std::string startWith(ProgramPane& pane, const std::optional<Fault>& fault,
                             const std::string& prelude = "") {
  std::string script = "#!/bin/sh\n" + prelude + "\nexec env";
  if (fault) {
    for (const auto& [name, value] : faultEnvironment(*fault, markOf(pane))) {
      script += " " + name + "='" + value.value_or("") + "'";
    }
  }
  script += std::string(" '") + kProgramBinary + "'\n";
  return pane.start(writeLauncher(pane, script));
}

inline testing::AssertionResult startsWithPicture(ProgramPane& pane,
                                                  const std::optional<Fault>& fault) {
  if (const std::string error = startWith(pane, fault); !error.empty()) {
    return testing::AssertionFailure() << "tmux: " << error;
  }
  std::string diff;
  if (!pane.waitForMainPicture(diff)) {
    return testing::AssertionFailure()
           << "no picture; status " << pane.waitForStatus(std::chrono::milliseconds{0}).value_or(-1)
           << ", " << pane.stderrText() << diff;
  }
  return testing::AssertionSuccess();
}

// Ended with status and, when reason is given, as an abort with exactly that
// line on standard error; the terminal as the wrapper found it, cursor shown.
inline testing::AssertionResult endedAndGaveBack(const ProgramPane& pane, int status,
                                                 const std::string& reason = "") {
  const std::optional<int> ended = pane.waitForStatus();
  if (ended != status) {
    return testing::AssertionFailure() << "status " << ended.value_or(-1) << ", expected " << status
                                       << "; " << pane.stderrText();
  }
  if (reason.empty()) {
    if (testing::AssertionResult given_back = pane.terminalGivenBack(); !given_back) {
      return given_back;
    }
  } else if (testing::AssertionResult said = abortedWith(pane, reason); !said) {
    return said;
  }
  if (pane.session().format("#{cursor_flag}") != "1") {
    return testing::AssertionFailure() << "the cursor is still hidden";
  }
  return testing::AssertionSuccess();
}

}  // namespace testsupport
