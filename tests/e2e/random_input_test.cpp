// A flood of random input bytes, taken in order in bounded memory.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

#include "tests/support/e2e_basics.h"
#include "tests/support/proc_stats.h"
#include "tests/support/process.h"
#include "tests/support/program_pane.h"
#include "tests/support/sanitized_build.h"
#include "tests/support/tmux_session.h"

namespace {

using testsupport::kProgramBinary;
using testsupport::ProgramPane;

// Random bytes, none of which may end the program or open the About screen:
// no Ctrl+C, Ctrl+Z, Esc (so no escape sequence) or '?'. Every key they
// make costs a redraw, so consuming them takes a while.
std::string randomInput(std::size_t size) {
  constexpr unsigned kSeed = 20240611;
  constexpr std::string_view kExcluded{"\x03\x1a\x1b?", 4};
  std::mt19937 generator(kSeed);
  std::uniform_int_distribution<int> byte(0, 255);
  std::string out;
  out.reserve(size);
  while (out.size() < size) {
    const char c = static_cast<char>(byte(generator));
    if (kExcluded.find(c) == std::string_view::npos) {
      out.push_back(c);
    }
  }
  return out;
}

// Sanitized builds take a small part of the bytes.
TEST(FaultInput, MegabyteOfRandomBytesIsConsumedInBoundedMemory) {
  constexpr std::size_t kInputSize = testsupport::kSanitizedBuild ? 32 << 10 : 1 << 20;
  constexpr long kRssBoundKib = 64L * 1024;
  constexpr std::chrono::seconds kConsumeTimeout{240};
  ProgramPane pane;
  // Each key redraws and logs; the lines are of no interest here.
  std::filesystem::create_symlink("/dev/null", pane.workDir() / "vornsim_log");
  ASSERT_TRUE(pane.startAndWaitForMainPicture(kProgramBinary));
  const int pid = pane.pid();
  const std::filesystem::path input = pane.workDir() / "input.bin";
  std::ofstream(input, std::ios::binary) << randomInput(kInputSize);
  ASSERT_EQ(pane.session().tmux({"load-buffer", "-b", "noise", input.string()}).status, 0);
  ASSERT_EQ(pane.session().tmux({"paste-buffer", "-d", "-r", "-b", "noise", "-t", "main"}).status,
            0);
  // Keys are handled in order, so the About screen shows only once every
  // byte before the '?' has been taken.
  pane.session().sendText("?");
  long peak_kib = 0;
  const bool consumed = testsupport::waitUntil(
      [&] {
        peak_kib = std::max(peak_kib, testsupport::residentKib(pid).value_or(0));
        return !testsupport::processAlive(pid) ||
               pane.session().captureText().find("Press any key to return to emulator") !=
                   std::string::npos;
      },
      kConsumeTimeout);
  ASSERT_TRUE(testsupport::processAlive(pid)) << "status " << pane.waitForStatus().value_or(-1);
  ASSERT_TRUE(consumed);
  RecordProperty("peak_rss_kib", std::to_string(peak_kib));
  if (!testsupport::kSanitizedBuild) {
    EXPECT_LT(peak_kib, kRssBoundKib);
  }
  pane.session().sendKeys({"Escape"});
  EXPECT_TRUE(pane.showsMainPicture());
  EXPECT_TRUE(pane.leaveWithEscape());
}

}  // namespace
