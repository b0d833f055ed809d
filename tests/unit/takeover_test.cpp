#include "term/platform/takeover.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "term/fd_io.h"
#include "term/platform/capabilities.h"
#include "term/platform/signal_state.h"
#include "term/pure/control_sequences.h"

namespace {

bool sameMode(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// The room driven directly, on a pty of the test's own; the handlers only
// ever call these same functions.
class TakeoverTest : public testing::Test {
 protected:
  void SetUp() override {
    int master = -1;
    int slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    master_ = term::UniqueFd(master);
    slave_ = term::UniqueFd(slave);
    ASSERT_EQ(::fcntl(master, F_SETFL, O_NONBLOCK), 0);
    ASSERT_EQ(::tcgetattr(slave, &cooked_), 0);
    term::TakeoverPlan plan;
    plan.tty_fd = slave;
    plan.saved = cooked_;
    std::string error;
    claim_ = term::SignalStateClaim::claim(plan, term::builtinCapabilities(), error);
    ASSERT_TRUE(claim_) << error;
    takeover_ = term::Takeover::begin(error);
    ASSERT_TRUE(takeover_) << error;
    ASSERT_EQ(drain(), term::enterSequence(term::builtinCapabilities()));
  }

  void TearDown() override {
    takeover_.reset();
    claim_.reset();
  }

  // What the terminal received since the last call.
  std::string drain() const {
    std::string got;
    std::array<char, 4096> buf{};
    ssize_t n = 0;
    while ((n = ::read(master_.get(), buf.data(), buf.size())) > 0) {
      got.append(buf.data(), static_cast<std::size_t>(n));
    }
    return got;
  }

  termios modeNow() const {
    termios now{};
    ::tcgetattr(slave_.get(), &now);
    return now;
  }

  static void push() {
    term::requestKeyboardPush();
    ASSERT_EQ(term::keyboardPushForNextFrame(), term::kKeyboardPushDisambiguate);
  }

  term::UniqueFd master_;
  term::UniqueFd slave_;
  termios cooked_{};
  std::unique_ptr<term::SignalStateClaim> claim_;
  std::unique_ptr<term::Takeover> takeover_;
};

// The pop must come while the alternate screen is still on: each screen has
// a stack of its own.
testing::AssertionResult poppedBeforeLeaving(std::string_view bytes) {
  const std::size_t pop = bytes.find(term::kKeyboardPop);
  const std::size_t leave = bytes.find(term::kLeaveAlternateScreen);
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
  EXPECT_TRUE(sameMode(modeNow(), cooked_));
  term::takeTerminalOverAgain();
  const std::string resumed = drain();
  EXPECT_NE(resumed.find(term::kKeyboardPushDisambiguate), std::string::npos) << "not pushed again";
  EXPECT_NE(resumed.find(term::kBracketedPasteOn), std::string::npos);
  EXPECT_EQ(resumed.find(term::kKeyboardFlagsQuery), std::string::npos) << "asked again";

  takeover_.reset();
  EXPECT_TRUE(poppedBeforeLeaving(drain()));
  EXPECT_TRUE(sameMode(modeNow(), cooked_));
}

// Where the terminal did not report the keyboard protocol, no way out pops it.
TEST_F(TakeoverTest, NeverPushedNeverPopped) {
  term::giveTerminalBackForStop();
  const std::string stop = drain();
  EXPECT_EQ(stop.find(term::kKeyboardPop), std::string::npos);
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
  const unsigned takeovers = state.takeovers.load();
  term::takeTerminalOverAgain();
  EXPECT_EQ(drain(), "");
  EXPECT_TRUE(state.repaint_pending.load());
  EXPECT_EQ(state.takeovers.load(), takeovers) << "a frame in flight would be dropped";
}

// Several stops in a row each give back, once, and the continues take over.
TEST_F(TakeoverTest, EachStopGivesBackOnceAndEachContinueTakesOver) {
  const termios raw = modeNow();
  for (int cycle = 0; cycle < 3; ++cycle) {
    SCOPED_TRACE(cycle);
    term::giveTerminalBackForStop();
    EXPECT_NE(drain().find(term::kLeaveAlternateScreen), std::string::npos);
    term::giveTerminalBackForStop();
    term::giveTerminalBack(term::LeaveWait::kBriefly);
    EXPECT_EQ(drain(), "") << "given back twice";
    term::takeTerminalOverAgain();
    EXPECT_NE(drain().find(term::kEnterAlternateScreen), std::string::npos);
    EXPECT_TRUE(sameMode(modeNow(), raw));
  }
}

}  // namespace
