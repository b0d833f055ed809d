#include "src/debug_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "src/fatal_error.h"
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

TEST_F(DebugLogTest, AFailingWriteThroughALinkIsIgnored) {
  if (!std::filesystem::exists("/dev/full")) {
    GTEST_SKIP() << "no /dev/full";
  }
  std::filesystem::create_symlink("/dev/full", "vornsim_log");
  EXPECT_NO_THROW(WriteToLog("disk is full\n"));
}

}  // namespace
