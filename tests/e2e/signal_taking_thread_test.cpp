#include <gtest/gtest.h>
#include <signal.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/e2e_basics.h"
#include "tests/support/program_pane.h"
#include "tests/support/tmux_session.h"

namespace {

using testsupport::kProgramBinary;
using testsupport::ProgramPane;

constexpr int kThreads = 3;  // the drawing thread and the two producers

// The blocked-signal mask of one thread, as /proc shows it.
std::optional<std::uint64_t> blockedSignals(const std::filesystem::path& task) {
  std::ifstream status(task / "status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("SigBlk:")) {
      return std::stoull(line.substr(line.find_first_not_of(" \t", 7)), nullptr, 16);
    }
  }
  return std::nullopt;
}

std::vector<std::filesystem::path> tasksOf(int pid) {
  std::vector<std::filesystem::path> tasks;
  std::error_code error;
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    tasks.push_back(entry.path());
  }
  return tasks;
}

// The terminal's signals reach the drawing thread only: a handler that gives
// the terminal back or takes it over again then never runs in the middle of
// one of its frame writes, and the other threads hold them all.
TEST(SignalTakingThread, OnlyTheDrawingThreadTakesTheTerminalsSignals) {
  ProgramPane pane;
  ASSERT_TRUE(pane.startAndWaitForMainPicture(kProgramBinary));
  const int pid = pane.pid();
  ASSERT_TRUE(
      testsupport::waitUntil([&] { return static_cast<int>(tasksOf(pid).size()) >= kThreads; }));

  const int signals[] = {SIGTERM, SIGHUP,  SIGINT,   SIGQUIT,  SIGUSR1,
                         SIGTSTP, SIGCONT, SIGWINCH, SIGRTMIN, SIGRTMAX};
  for (const std::filesystem::path& task : tasksOf(pid)) {
    const bool drawing = task.filename() == std::to_string(pid);
    const std::optional<std::uint64_t> blocked = blockedSignals(task);
    ASSERT_TRUE(blocked) << task;
    for (const int sig : signals) {
      const bool held = (*blocked >> (sig - 1) & 1) != 0;
      EXPECT_EQ(held, !drawing) << (drawing ? "drawing" : "producer") << " thread "
                                << task.filename() << ", signal " << sig;
    }
  }
  pane.session().sendKeys({"Escape"});
  EXPECT_EQ(pane.waitForStatus(), 0);
}

}  // namespace
