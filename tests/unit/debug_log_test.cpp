#include "src/debug_log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "src/fatal_error.h"
#include "term/fd_io.h"
#include "tests/support/pipe_fill.h"
#include "tests/support/temp_working_dir.h"
#include "tests/support/trace_log.h"

namespace {

using testsupport::readLog;
using vornsim::WriteToLog;

class DebugLogTest : public testing::Test {
 protected:
  testsupport::TempWorkingDir dir_;
};

// Restores the process's file-creation mask when a test is done with it.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(previous_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t previous_;
};

mode_t permissions(const char* path) {
  struct stat info {};
  EXPECT_EQ(::stat(path, &info), 0);
  return info.st_mode & 0777;
}

TEST_F(DebugLogTest, CreatesTheFileWithGroupWritablePermissionsLessTheMask) {
  struct Case {
    mode_t mask;
    mode_t expected;
  };
  for (const Case c : {Case{022, 0644}, Case{0, 0664}, Case{077, 0600}}) {
    std::filesystem::remove("vornsim_log");
    {
      const ScopedUmask mask(c.mask);
      WriteToLog("first line\n");
    }
    EXPECT_EQ(permissions("vornsim_log"), c.expected) << "umask " << std::oct << c.mask;
    EXPECT_EQ(readLog(), "first line\n");
  }
}

TEST_F(DebugLogTest, AppendsBytesAsGivenAfterWhatIsThere) {
  {
    std::ofstream old("vornsim_log", std::ios::binary);
    old << std::string("old\0bytes\n", 10);
  }
  ::chmod("vornsim_log", 0600);
  WriteToLog("no newline");
  WriteToLog("");
  WriteToLog(" then more\n");
  EXPECT_EQ(readLog(), std::string("old\0bytes\n", 10) + "no newline then more\n");
  EXPECT_EQ(permissions("vornsim_log"), 0600U) << "an existing file keeps its mode";
}

TEST_F(DebugLogTest, EmptyTextCreatesAnEmptyFile) {
  WriteToLog("");
  EXPECT_TRUE(std::filesystem::exists("vornsim_log"));
  EXPECT_EQ(readLog(), "");
}

TEST_F(DebugLogTest, AnUnopenableLogIsFatalWithTheSystemsReason) {
  std::filesystem::create_directory("vornsim_log");
  try {
    WriteToLog("lost\n");
    FAIL() << "expected a fatal error";
  } catch (const vornsim::FatalError& e) {
    EXPECT_EQ(std::string(e.what()),
              std::string("cannot open vornsim_log: ") + std::strerror(EISDIR));
  }
  EXPECT_TRUE(std::filesystem::is_empty("vornsim_log"));
}

// A log that opens but cannot take a line (a full disk) loses the line, not the run.
TEST_F(DebugLogTest, AFailingWriteThroughALinkIsIgnored) {
  if (!std::filesystem::exists("/dev/full")) {
    GTEST_SKIP() << "no /dev/full";
  }
  std::filesystem::create_symlink("/dev/full", "vornsim_log");
  EXPECT_NO_THROW(WriteToLog("disk is full\n"));
}

// Runs work on a thread of its own. When it has not returned after a wait
// far longer than it needs, unblock() is called to free it, so that a test
// of a call that must never block fails instead of hanging. Returns whether
// work returned on its own.
bool returnsOnItsOwn(const std::function<void()>& work, const std::function<void()>& unblock) {
  constexpr std::chrono::seconds kBlockedAfter{3};
  std::packaged_task<void()> task(work);
  std::future<void> done = task.get_future();
  std::thread runner(std::move(task));
  const bool on_its_own = done.wait_for(kBlockedAfter) == std::future_status::ready;
  if (!on_its_own) {
    unblock();
  }
  runner.join();
  return on_its_own;
}

// Reads what is in the pipe now; returns the number of bytes.
std::size_t drain(int fd) {
  std::array<char, 4096> chunk{};
  std::size_t total = 0;
  for (;;) {
    const ssize_t n = ::read(fd, chunk.data(), chunk.size());
    if (n <= 0) {
      return total;
    }
    total += static_cast<std::size_t>(n);
  }
}

// Opening a FIFO for writing waits for a reader; the log must not.
TEST_F(DebugLogTest, AFifoWithoutAReaderIsFatalAtOnce) {
  ASSERT_EQ(::mkfifo("vornsim_log", 0664), 0);
  std::string error;
  const bool on_its_own = returnsOnItsOwn(
      [&] {
        try {
          WriteToLog("lost\n");
        } catch (const vornsim::FatalError& e) {
          error = e.what();
        }
      },
      [] {
        const term::UniqueFd reader(::open("vornsim_log", O_RDONLY | O_NONBLOCK));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      });
  EXPECT_TRUE(on_its_own) << "the open waited for a reader";
  EXPECT_EQ(error, std::string("cannot open vornsim_log: ") + std::strerror(ENXIO));
}

// A reader that holds the FIFO open but never reads: once the pipe is full
// a line is dropped, like any failed write, instead of waiting for room.
TEST_F(DebugLogTest, AFullFifoDropsTheLineAtOnce) {
  ASSERT_EQ(::mkfifo("vornsim_log", 0664), 0);
  const term::UniqueFd reader(::open("vornsim_log", O_RDONLY | O_NONBLOCK));
  ASSERT_TRUE(reader.valid());
  std::size_t filled = 0;
  {
    const term::UniqueFd filler(::open("vornsim_log", O_WRONLY | O_NONBLOCK));
    ASSERT_TRUE(filler.valid());
    filled = testsupport::fillPipe(filler.get());
    ASSERT_EQ(errno, EAGAIN);
  }
  bool threw = false;
  const bool on_its_own = returnsOnItsOwn(
      [&] {
        try {
          WriteToLog("dropped\n");
        } catch (const vornsim::FatalError&) {
          threw = true;
        }
      },
      [&] { filled -= std::min(filled, drain(reader.get())); });
  EXPECT_TRUE(on_its_own) << "the write waited for room";
  EXPECT_FALSE(threw);
  EXPECT_EQ(drain(reader.get()), filled) << "the line went in after all";
}

// A reader that reads gets every line.
TEST_F(DebugLogTest, AFifoWithAReaderGetsTheLine) {
  ASSERT_EQ(::mkfifo("vornsim_log", 0664), 0);
  const term::UniqueFd reader(::open("vornsim_log", O_RDONLY | O_NONBLOCK));
  ASSERT_TRUE(reader.valid());
  WriteToLog("seen\n");
  std::array<char, 16> got{};
  const ssize_t n = ::read(reader.get(), got.data(), got.size());
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(got.data(), static_cast<std::size_t>(n)), "seen\n");
}

}  // namespace
