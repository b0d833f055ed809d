#include <gtest/gtest.h>
#include <sys/wait.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/file_text.h"
#include "tests/support/process.h"
#include "tests/support/tmux_session.h"

namespace {

using testsupport::BackgroundProcess;
using testsupport::processAlive;

// A test killed by its timeout never runs a destructor: the kernel must end
// the child when its starter goes.
TEST(BackgroundProcess, DiesWithTheThreadThatStartedItBeforeItsDestructorRuns) {
  std::optional<BackgroundProcess> child;
  std::thread starter([&child] {
    child.emplace(std::vector<std::string>{"sleep", "600"});
    // Until setpriv has become sleep, the signal it asks for is not set yet.
    const std::string comm = "/proc/" + std::to_string(child->pid()) + "/comm";
    testsupport::waitUntil([&comm] { return testsupport::readFile(comm) == "sleep\n"; });
  });
  starter.join();
  ASSERT_GT(child->pid(), 0);
  const int pid = child->pid();
  EXPECT_TRUE(testsupport::waitUntil([pid] { return !processAlive(pid); }));
}

TEST(BackgroundProcess, DestructorEndsARunningChildAndReapsIt) {
  int pid = -1;
  {
    BackgroundProcess child({"sleep", "600"});
    pid = child.pid();
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(child.running());
  }
  EXPECT_FALSE(processAlive(pid));
  EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1) << "not reaped";
}

}  // namespace
