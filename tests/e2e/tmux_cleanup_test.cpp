// What a tmux session leaves behind: nothing, not even a socket.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>

#include "tests/support/process.h"
#include "tests/support/tmux_session.h"

namespace {

// The server is this process's child (so it dies with it), listens in a
// directory of its own, and is gone with that directory and the pane's
// command once the session is.
TEST(TmuxCleanup, TheServerIsAChildListeningInItsOwnDirectoryAndLeavesNothing) {
  std::filesystem::path socket;
  int server = -1;
  int command = -1;
  {
    testsupport::TmuxSession session({"sleep", "600"});
    ASSERT_EQ(session.startError(), "");
    socket = session.socketName();
    EXPECT_TRUE(std::filesystem::is_socket(socket));
    EXPECT_TRUE(socket.parent_path().filename().string().starts_with("vornsim-tmux-")) << socket;
    server = std::stoi(session.format("#{pid}"));
    command = session.panePid();
    // Only a child of this process can be waited for; it is still running.
    EXPECT_EQ(::waitpid(server, nullptr, WNOHANG), 0) << "not a child of this process";
  }
  EXPECT_FALSE(std::filesystem::exists(socket.parent_path())) << socket;
  EXPECT_FALSE(testsupport::processAlive(server));
  EXPECT_TRUE(testsupport::waitUntil([command] { return !testsupport::processAlive(command); }));
}

}  // namespace
