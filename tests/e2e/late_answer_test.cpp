// The terminal's answer to the takeover's queries comes late, as over a slow
// link, split, or never, and the program leaves before it comes, by every
// way out. Nothing of the answer may reach the next reader of the terminal
// (the shell, or the shell that runs `fg`), and a key typed right behind
// the answer must still be there for it.

#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "tests/support/answering_pty.h"
#include "tests/support/e2e_basics.h"
#include "tests/support/proc_stats.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmux_session.h"
#include "tests/support/unopenable_log.h"

namespace {

using namespace std::chrono_literals;
using testsupport::AnsweringPty;
using testsupport::AnswerTiming;
using testsupport::kBoxCorner;
using testsupport::kEscKey;
using testsupport::kShellSignalBase;
using testsupport::QueryAnswer;

using testsupport::kFatalStatus;
// Typed right behind the answer, in the same write; no Enter, which the
// terminal's settings of the moment would translate.
constexpr std::string_view kNextCommand = "ls";

struct WayOut {
  const char* name;
  std::string_view key;  // typed, when not empty
  int signal = 0;        // sent, when not 0
  bool unopenable_log = false;
  std::optional<int> status;  // none: a stop
};

const WayOut kWaysOut[] = {
    {"Esc", kEscKey, 0, false, 0},
    {"Ctrl+C", "\x03", 0, false, 0},
    {"Ctrl+Z", "\x1a", 0, false, 0},
    {"a fatal start", {}, 0, true, kFatalStatus},
    {"SIGTERM", {}, SIGTERM, false, kShellSignalBase + SIGTERM},
    {"SIGHUP", {}, SIGHUP, false, kShellSignalBase + SIGHUP},
    {"SIGINT", {}, SIGINT, false, kShellSignalBase + SIGINT},
    {"a stop", {}, SIGTSTP, false, std::nullopt},
};

// Takes the way out before the answer comes, then: the program ended (or
// stopped) as that way says, and the terminal holds exactly the key typed
// behind the answer. A stopped program, continued, still reads its keys.
void leaveBeforeTheAnswer(const WayOut& way, QueryAnswer answer, AnswerTiming timing) {
  SCOPED_TRACE(way.name);
  const testsupport::TempDir dir;
  if (way.unopenable_log) {
    ASSERT_NO_FATAL_FAILURE(testsupport::makeTheLogUnopenable(dir.path()));
  }
  timing.then = kNextCommand;
  AnsweringPty pty(testsupport::kProgramBinary, dir.path(),
                   {.answer = answer, .timing = timing, .as_job = true});
  if (!way.unopenable_log) {
    // The first frame is out.
    ASSERT_TRUE(pty.waitForOutput(kBoxCorner)) << testing::PrintToString(pty.output());
  }
  const pid_t program = pty.programPid();
  ASSERT_GT(program, 0);
  if (!way.key.empty()) {
    pty.send(way.key);
  }
  if (way.signal != 0) {
    ASSERT_EQ(::kill(program, way.signal), 0);
  }
  if (way.status) {
    EXPECT_EQ(pty.waitForExit(), way.status);
  } else {
    EXPECT_TRUE(testsupport::waitUntil([&] {
      pty.pump(testsupport::kPollInterval);
      return testsupport::processState(program) == 'T';
    })) << "never stopped";
  }
  // Whatever the program left unread comes too, late as it may be.
  pty.sendWhatIsLeft();
  EXPECT_EQ(pty.takeQueuedInput(), kNextCommand);
  if (!way.status) {
    // Continued, it reads its keys again: Esc still ends it.
    const std::size_t before = pty.output().size();
    ASSERT_EQ(::kill(program, SIGCONT), 0);
    ASSERT_TRUE(pty.waitForOutput(kBoxCorner, before)) << "no repaint after the stop";
    pty.send(kEscKey);
    EXPECT_EQ(pty.waitForExit(), 0);
  }
}

void everyWayOut(QueryAnswer answer, const AnswerTiming& timing) {
  for (const WayOut& way : kWaysOut) {
    leaveBeforeTheAnswer(way, answer, timing);
  }
}

TEST(LateAnswer, AWholeAnswerAfterTheWayOutIsDroppedAndTheKeyBehindItKept) {
  everyWayOut(QueryAnswer::kDeviceAttributesOnly, {.delay = 300ms});
}

// Split right after its ESC, the rest of the answer would read as text.
TEST(LateAnswer, AnAnswerSplitAfterItsEscIsDroppedWhole) {
  everyWayOut(QueryAnswer::kDeviceAttributesOnly,
              {.delay = 150ms, .split_at = 1, .split_gap = 150ms});
}

// The flags reply comes first; DA1's, split in its parameters, ends the
// answer.
TEST(LateAnswer, AFlagsReplyAndASplitDeviceAttributesReplyAreDroppedWhole) {
  everyWayOut(QueryAnswer::kProtocolAndDeviceAttributes,
              {.delay = 150ms, .split_at = 10, .split_gap = 150ms});
}

// A terminal that never answers holds the way out for the wait alone, and a
// key typed after it is the next reader's.
TEST(LateAnswer, ATerminalThatNeverAnswersCostsTheWaitAndNoKey) {
  everyWayOut(QueryAnswer::kDeviceAttributesOnly, {.never = true});
}

}  // namespace
