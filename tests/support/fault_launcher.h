#pragma once

#include <filesystem>
#include <string>

#include "tests/support/process.h"
#include "tests/support/program_pane.h"

namespace testsupport {

// What the preloaded fault shim (tests/support/fault_shim) makes fail.
struct InjectedFault {
  std::string call{};
  long nth = 1;
  int err = 0;
  std::string on{};  // open: the path; write: "tty", "pipe" or "file"
  std::string after{};
  long after_nth = 1;
  bool lasting = false;      // every matching call from the nth on
  std::string containing{};  // write: only bytes that hold this text
  bool short_write = false;  // write: the first to fail writes half instead
};

// The program's environment for fault; the shim creates mark once the
// fault is reached.
EnvChanges faultEnvironment(const std::string& shim, const InjectedFault& fault,
                            const std::filesystem::path& mark);

// The file the shim creates once the fault is reached in pane.
std::filesystem::path faultMark(const ProgramPane& pane);

// Starts binary in pane with the shim and fault in its environment alone
// (the pane's shell and the wrapper's stty must not fail too), through a
// script that runs prelude first. Empty when the pane started.
std::string startWithFault(ProgramPane& pane, const std::string& binary, const std::string& shim,
                           const InjectedFault& fault, const std::string& prelude = "");

}  // namespace testsupport
