/*
 * Turns an InjectedFault into the environment variables the preloaded shim reads, and starts a
 * program with them through a generated shell script. startWithFault() writes that script beside
 * the pane's work directory and names faultMark() as the file the shim creates, so a test can look
 * for the same path afterwards.
 */
#include "tests/support/fault_launcher.h"

#include <fstream>

namespace testsupport {

std::filesystem::path faultMark(const ProgramPane& pane) {
  return pane.workDir().parent_path() / "fault-reached";
}

EnvChanges faultEnvironment(const std::string& shim, const InjectedFault& fault,
                            const std::filesystem::path& mark) {
  EnvChanges env{{"LD_PRELOAD", shim},
                 {"VORNSIM_FAULT_CALL", fault.call},
                 {"VORNSIM_FAULT_NTH", std::to_string(fault.nth)},
                 {"VORNSIM_FAULT_ERRNO", std::to_string(fault.err)},
                 {"VORNSIM_FAULT_MARK", mark.string()},
                 {"VORNSIM_FAULT_LASTING", fault.lasting ? "1" : "0"},
                 {"VORNSIM_FAULT_SHORT", fault.short_write ? "1" : "0"}};
  // Left out when empty, because the shim would take a set but empty value as the one path to
  // match.
  if (!fault.on.empty()) {
    env.emplace_back("VORNSIM_FAULT_ON", fault.on);
  }
  if (!fault.after.empty()) {
    env.emplace_back("VORNSIM_FAULT_AFTER", fault.after);
    env.emplace_back("VORNSIM_FAULT_AFTER_NTH", std::to_string(fault.after_nth));
  }
  if (!fault.containing.empty()) {
    env.emplace_back("VORNSIM_FAULT_CONTAINING", fault.containing);
  }
  return env;
}

std::string startWithFault(ProgramPane& pane, const std::string& binary, const std::string& shim,
                           const InjectedFault& fault, const std::string& prelude) {
  std::string script = "#!/bin/sh\n" + prelude + "\nexec env";
  for (const auto& [name, value] : faultEnvironment(shim, fault, faultMark(pane))) {
    // Single quotes keep spaces and $ literal; a value must not contain a single quote itself.
    script += " " + name + "='" + value.value_or("") + "'";
  }
  script += " '" + binary + "'\n";
  const std::filesystem::path launcher = pane.workDir().parent_path() / "fault-launcher";
  // The temporary stream closes at the end of this statement, so the script is complete before it
  // is run.
  std::ofstream(launcher) << script;
  std::filesystem::permissions(launcher, std::filesystem::perms::owner_all);
  return pane.start(launcher.string());
}

}  // namespace testsupport
