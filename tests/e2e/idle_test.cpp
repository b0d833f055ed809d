// An idle program redraws every tick, but an unchanged picture must not
// reach the terminal: no write at all, not even an empty one.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <thread>

#include "tests/support/e2e_basics.h"
#include "tests/support/launcher.h"
#include "tests/support/program_pane.h"
#include "tests/support/sanitized_build.h"
#include "tests/support/trace_log.h"

namespace {

using testsupport::kProgramBinary;

constexpr const char* kStrace = "/usr/bin/strace";
constexpr std::chrono::milliseconds kIdleTime{1500};
// The enter sequence, the first frame and the leave sequence; one more in
// case the pane's size settles after start and the picture is repainted.
constexpr int kMaxTerminalWrites = 4;
// About 25 ticks in the idle time; far fewer would mean the test proves
// nothing because the program was not redrawing.
constexpr int kMinDraws = 10;

struct TraceCounts {
  int terminal_writes = 0;
  int log_opens = 0;
};

// Reads an strace -f log of openat and write calls.
std::optional<TraceCounts> countCalls(const std::filesystem::path& trace) {
  std::ifstream in(trace);
  const std::regex tty_open(R"(openat\(AT_FDCWD, "/dev/tty", [^)]*\) = (\d+))");
  const std::regex log_open(R"(openat\(AT_FDCWD, "vornsim_log", )");
  std::optional<std::string> tty_write_prefix;
  TraceCounts counts;
  std::string line;
  while (std::getline(in, line)) {
    std::smatch m;
    if (std::regex_search(line, m, tty_open)) {
      tty_write_prefix = "write(" + m[1].str() + ", ";
    } else if (std::regex_search(line, log_open)) {
      ++counts.log_opens;
    } else if (tty_write_prefix && line.find(*tty_write_prefix) != std::string::npos) {
      ++counts.terminal_writes;
    }
  }
  if (!tty_write_prefix) {
    return std::nullopt;
  }
  return counts;
}

TEST(Idle, UnchangedRedrawsSendNothingToTheTerminal) {
  // The configure asks for strace; a run without it must not pass quietly.
  ASSERT_TRUE(std::filesystem::exists(kStrace)) << kStrace << " is missing";
  testsupport::ProgramPane pane;
  const std::filesystem::path trace = pane.workDir() / "calls.trace";
  const std::string launcher = testsupport::writeLauncher(
      pane, std::string("#!/bin/sh\nexec ") + kStrace + " -f -qq -e trace=openat,write -o '" +
                trace.string() + "' '" + kProgramBinary + "'\n");
  // LeakSanitizer cannot run under a tracer.
  testsupport::EnvChanges env;
  if (testsupport::kSanitizedBuild) {
    env.emplace_back("ASAN_OPTIONS", "detect_leaks=0");
  }
  ASSERT_TRUE(pane.startAndWaitForMainPicture(launcher, env));
  std::this_thread::sleep_for(kIdleTime);
  ASSERT_TRUE(pane.leaveWithEscape());

  const std::optional<TraceCounts> counts = countCalls(trace);
  ASSERT_TRUE(counts) << "the trace shows no open of the terminal";
  // One open per log line: the model's build block, then whole draws.
  const auto lines_of = [](std::string_view text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  };
  const int draws = (counts->log_opens - lines_of(testsupport::kModelBuildTrace)) /
                    lines_of(testsupport::kDrawTrace);
  EXPECT_GE(draws, kMinDraws);
  EXPECT_LE(counts->terminal_writes, kMaxTerminalWrites)
      << "over " << draws << " draws of an unchanged picture";
}

}  // namespace
