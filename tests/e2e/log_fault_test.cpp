// A log that cannot be written (file size limit, full disk, a FIFO in its
// place): drawing goes on, or the program ends saying why.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

#include "term/fd_io.h"
#include "tests/support/e2e_basics.h"
#include "tests/support/ended_at_start.h"
#include "tests/support/launcher.h"
#include "tests/support/main_screen_picture.h"
#include "tests/support/pipe_fill.h"
#include "tests/support/process.h"
#include "tests/support/program_pane.h"
#include "tests/support/tmux_session.h"

namespace {

using namespace std::chrono_literals;
using testsupport::abortedWith;
using testsupport::kProgramBinary;
using testsupport::ProgramPane;
using testsupport::writeLauncher;

// The log runs into the file size limit some seconds in (sooner in
// bash's units than in sh's, so bash); from then on every log write fails
// with EFBIG, and drawing must go on.
TEST(FaultLimits, LogReachingTheFileSizeLimitKeepsTheProgramDrawing) {
  constexpr std::uintmax_t kLimitBytes = std::uintmax_t{8} * 1024;
  constexpr std::chrono::seconds kFillTimeout{90};
  ProgramPane pane;
  const std::string launcher =
      writeLauncher(pane, std::string("#!/bin/bash\nulimit -f 8\nexec '") + kProgramBinary + "'\n");
  ASSERT_TRUE(pane.startAndWaitForMainPicture(launcher));
  const int pid = pane.pid();
  const std::filesystem::path log = pane.workDir() / "vornsim_log";
  ASSERT_TRUE(testsupport::waitUntil(
      [&] {
        std::error_code ignored;
        return std::filesystem::file_size(log, ignored) >= kLimitBytes ||
               !testsupport::processAlive(pid);
      },
      kFillTimeout));
  // Some draws after the limit, each with its failed writes.
  std::this_thread::sleep_for(1s);
  ASSERT_TRUE(testsupport::processAlive(pid)) << "status " << pane.waitForStatus().value_or(-1);
  pane.session().resize(50, 30);
  EXPECT_TRUE(pane.showsPicture(testsupport::mainScreenPicture(50, 30)));
  EXPECT_TRUE(pane.leaveWithEscape());
}

// Every log write fails with ENOSPC; drawing must go on regardless.
TEST(FaultLog, FullDiskLogKeepsTheProgramDrawing) {
  ProgramPane pane;
  std::filesystem::create_symlink("/dev/full", pane.workDir() / "vornsim_log");
  ASSERT_TRUE(pane.startAndWaitForMainPicture(kProgramBinary));
  std::this_thread::sleep_for(1s);  // some sixteen draws, each with failed writes
  ASSERT_TRUE(testsupport::processAlive(pane.pid()));
  pane.session().resize(50, 30);
  EXPECT_TRUE(pane.showsPicture(testsupport::mainScreenPicture(50, 30)));
  EXPECT_TRUE(pane.leaveWithEscape());
}

// Fills the pipe through a descriptor that also holds the FIFO open for
// reading, and never reads: every later write would have to wait.
term::UniqueFd holdAndFill(const std::filesystem::path& fifo) {
  term::UniqueFd fd(::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
  if (fd.valid()) {
    testsupport::fillPipe(fd.get());
  }
  return fd;
}

// A FIFO in the log's place must never hold the program up. Without a
// reader, or once its reader has left, it cannot be opened without waiting:
// status 2 with the reason, after the terminal is given back. A reader that
// never reads fills the pipe (here beforehand, not after half a minute of
// drawing): the lines are dropped and the program answers as ever.
TEST(FaultLogFifo, AFifoInPlaceOfTheLogNeverBlocksTheProgram) {
  enum class Reader { kNone, kWatcherThatLeaves, kHolderThatNeverReads };
  struct Case {
    const char* name;
    Reader reader;
  };
  const Case cases[] = {
      {"no reader", Reader::kNone},
      {"a watcher that leaves", Reader::kWatcherThatLeaves},
      {"a holder that never reads", Reader::kHolderThatNeverReads},
  };
  const std::string cannot_open = "cannot open vornsim_log: No such device or address";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramPane pane;
    const std::filesystem::path fifo = pane.workDir() / "vornsim_log";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0664), 0);
    term::UniqueFd reader;
    if (c.reader == Reader::kWatcherThatLeaves) {
      reader = term::UniqueFd(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    } else if (c.reader == Reader::kHolderThatNeverReads) {
      reader = holdAndFill(fifo);
    }
    ASSERT_EQ(c.reader == Reader::kNone, !reader.valid());
    ASSERT_EQ(pane.start(kProgramBinary), "");
    if (c.reader == Reader::kNone) {
      EXPECT_TRUE(abortedWith(pane, cannot_open));
      continue;
    }
    ASSERT_TRUE(pane.showsMainPicture());
    if (c.reader == Reader::kWatcherThatLeaves) {
      std::array<char, 4096> lines{};
      EXPECT_GT(::read(reader.get(), lines.data(), lines.size()), 0) << "the watcher saw nothing";
      reader = term::UniqueFd();
      EXPECT_TRUE(abortedWith(pane, cannot_open));
    } else {
      EXPECT_TRUE(pane.leaveWithEscape());
    }
  }
}

}  // namespace
