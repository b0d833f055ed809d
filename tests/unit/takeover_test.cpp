#include "term/platform/takeover.h"

#include <gtest/gtest.h>
#include <termios.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "term/platform/capabilities.h"
#include "term/platform/signal_state.h"
#include "term/platform/terminal_modes.h"
#include "term/pure/control_sequences.h"
#include "tests/unit/taken_over_pty.h"

namespace {

// Started, with the enter sequence read.
class TakeoverTest : public testsupport::TakenOverPty {
 protected:
  void SetUp() override {
    TakenOverPty::SetUp();
    begin();
    ASSERT_EQ(drain(), term::enterSequence(term::builtinCapabilities()));
  }

  // Stands in for a terminal's reply: the request makes the push due, and the next frame collects
  // its bytes. They are only returned here, not written to the pty.
  static void push() {
    term::requestKeyboardPush();
    ASSERT_EQ(term::keyboardPushForNextFrame(), term::kKeyboardPushDisambiguate);
  }
};

// The pop must come while the alternate screen is still on: each screen has
// a stack of its own.
testing::AssertionResult poppedBeforeLeaving(std::string_view bytes) {
  const std::size_t pop = bytes.find(term::kKeyboardPop);
  const std::size_t leave = bytes.find(term::kLeaveAlternateScreen);
  // npos is the largest value, so with the pop at 5 and no leave at all, pop > leave alone would
  // be false and pass.
  if (pop == std::string_view::npos || leave == std::string_view::npos || pop > leave) {
    return testing::AssertionFailure() << "pop at " << pop << ", leave at " << leave;
  }
  return testing::AssertionSuccess();
}

TEST_F(TakeoverTest, AKeyboardPushIsSentOnceAndEveryGiveBackPopsIt) {
  EXPECT_EQ(term::keyboardPushForNextFrame(), "") << "pushed without a reply";
  push();
  term::requestKeyboardPush();  // a late second reply
  EXPECT_EQ(term::keyboardPushForNextFrame(), "") << "pushed twice";

  term::giveTerminalBackForStop();
  EXPECT_TRUE(poppedBeforeLeaving(drain()));
  EXPECT_TRUE(cooked());
  term::takeTerminalOverAgain();
  const std::string resumed = drain();
  EXPECT_NE(resumed.find(term::kKeyboardPushDisambiguate), std::string::npos) << "not pushed again";
  EXPECT_NE(resumed.find(term::kBracketedPasteOn), std::string::npos);
  EXPECT_EQ(resumed.find(term::kKeyboardFlagsQuery), std::string::npos) << "asked again";

  takeover_.reset();
  EXPECT_TRUE(poppedBeforeLeaving(drain()));
  EXPECT_TRUE(cooked());
}

// Where the terminal did not report the keyboard protocol, no way out pops it.
TEST_F(TakeoverTest, NeverPushedNeverPopped) {
  term::giveTerminalBackForStop();
  const std::string stop = drain();
  EXPECT_EQ(stop.find(term::kKeyboardPop), std::string::npos);
  // Shows that a give-back really took place, so the missing pop above means something.
  EXPECT_NE(stop.find(term::kBracketedPasteOff), std::string::npos);
  term::takeTerminalOverAgain();
  EXPECT_EQ(drain().find(term::kKeyboardPushDisambiguate), std::string::npos);
  takeover_.reset();
  const std::string close = drain();
  EXPECT_EQ(close.find(term::kKeyboardPop), std::string::npos);
  EXPECT_NE(close.find(term::kLeaveAlternateScreen), std::string::npos);
}

// After SIGSTOP or a stray SIGCONT nothing was given back: entering the
// alternate screen again would nest its saved state.
TEST_F(TakeoverTest, AContinueWhileTakenOverOnlyAsksForARepaint) {
  term::SignalState& state = term::signalState();
  state.repaint_pending.store(false);
  const std::uint32_t ticket = term::frameTicket();
  term::takeTerminalOverAgain();
  EXPECT_EQ(drain(), "");
  EXPECT_TRUE(state.repaint_pending.load());
  EXPECT_TRUE(term::frameMayGoOn(ticket)) << "a frame in flight would be dropped";
}

// Several stops in a row each give back, once, and the continues take over.
TEST_F(TakeoverTest, EachStopGivesBackOnceAndEachContinueTakesOver) {
  const termios raw = modeNow();
  for (int cycle = 0; cycle < 3; ++cycle) {
    SCOPED_TRACE(cycle);
    term::giveTerminalBackForStop();
    EXPECT_NE(drain().find(term::kLeaveAlternateScreen), std::string::npos);
    term::giveTerminalBackForStop();
    EXPECT_EQ(drain(), "") << "given back twice";
    term::takeTerminalOverAgain();
    EXPECT_NE(drain().find(term::kEnterAlternateScreen), std::string::npos);
    EXPECT_TRUE(testsupport::sameSettings(modeNow(), raw));
  }
}

}  // namespace
