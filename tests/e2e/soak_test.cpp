// A long idle run: nothing may grow but the log, and the log only by whole
// draws. VORNSIM_SOAK_SECONDS sets the length (30 by default).

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/support/e2e_basics.h"
#include "tests/support/proc_stats.h"
#include "tests/support/program_pane.h"
#include "tests/support/sanitized_build.h"
#include "tests/support/tmux_session.h"

namespace {

using testsupport::kProgramBinary;

constexpr long kDefaultSoakSeconds = 30;
constexpr std::chrono::seconds kSettleTime{1};
constexpr std::chrono::milliseconds kAliveCheckInterval{500};
// Resident pages may still be touched for the first time after the first
// second (allocator arenas reaching their high-water mark, stack pages of a
// rarely taken path), so allow a few dozen pages. That still catches a leak
// of some 550 bytes per draw in the default run (about 480 draws) and of
// some 30 bytes per draw in the ten-minute one.
constexpr long kRssToleranceKib = 256;

std::chrono::seconds soakDuration() {
  const char* text = std::getenv("VORNSIM_SOAK_SECONDS");
  const long seconds = text != nullptr ? std::strtol(text, nullptr, 10) : kDefaultSoakSeconds;
  return std::chrono::seconds(seconds > 0 ? seconds : kDefaultSoakSeconds);
}

struct Footprint {
  long rss_kib = 0;
  int fds = 0;
  int threads = 0;
};

Footprint footprintOf(int pid) {
  return {testsupport::residentKib(pid).value_or(-1), testsupport::openFdCount(pid),
          testsupport::threadCount(pid)};
}

TEST(Soak, IdleRunKeepsMemoryDescriptorsAndThreadsFlatAndLogsWholeDraws) {
  const std::chrono::seconds duration = soakDuration();
  testsupport::ProgramPane pane;
  ASSERT_TRUE(pane.startAndWaitForMainPicture(kProgramBinary));
  const int pid = pane.pid();

  std::this_thread::sleep_for(kSettleTime);
  const Footprint first = footprintOf(pid);
  ASSERT_GT(first.rss_kib, 0);
  const std::size_t first_log_size = pane.log().size();

  const auto end = std::chrono::steady_clock::now() + duration;
  while (std::chrono::steady_clock::now() < end) {
    ASSERT_TRUE(testsupport::processAlive(pid)) << "ended during the soak";
    std::this_thread::sleep_for(kAliveCheckInterval);
  }
  const Footprint last = footprintOf(pid);
  RecordProperty("rss_kib_first", std::to_string(first.rss_kib));
  RecordProperty("rss_kib_last", std::to_string(last.rss_kib));
  RecordProperty("fds", std::to_string(last.fds));
  RecordProperty("threads", std::to_string(last.threads));
  if (!testsupport::kSanitizedBuild) {
    EXPECT_LE(last.rss_kib, first.rss_kib + kRssToleranceKib)
        << "VmRSS " << first.rss_kib << " KiB after the first second";
  }
  EXPECT_EQ(last.fds, first.fds);
  EXPECT_EQ(last.threads, first.threads);
  EXPECT_TRUE(pane.showsMainPicture());
  EXPECT_GT(pane.log().size(), first_log_size) << "no longer drawing";

  EXPECT_TRUE(pane.leaveWithEscape());
  const std::string log = pane.log();
  const auto draws = testsupport::drawsInLog(log);
  ASSERT_TRUE(draws.has_value()) << "not the build block followed by whole draws, " << log.size()
                                 << " bytes";
  RecordProperty("draws", std::to_string(*draws));
}

}  // namespace
