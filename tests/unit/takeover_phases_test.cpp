// What each way out gives back, after each sequence of events: the modes on
// at that instant, in reverse order, and nothing else.

#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>

#include <string>
#include <vector>

#include "term/platform/signal_state.h"
#include "term/platform/takeover.h"
#include "tests/unit/mode_bytes.h"
#include "tests/unit/set_mode_hook.h"
#include "tests/unit/taken_over_pty.h"

namespace {

// The built-in capabilities keep the line-drawing set: it is shifted out
// with the picture.
using testsupport::kKeyboardPop;
using testsupport::kKeyboardPush;
using testsupport::kModesOff;
using testsupport::kModesOn;
constexpr const char* kPictureOff = testsupport::kPictureOffShiftingOut;

const std::string kLeave = std::string(kPictureOff) + kModesOff;
const std::string kLeavePopping = std::string(kPictureOff) + kKeyboardPop + kModesOff;
const std::string kResume = kModesOn;
const std::string kResumePushing = std::string(kModesOn) + kKeyboardPush;

enum class Event { kPush, kStop, kContinue, kSignal, kClose };

struct Step {
  Event event;
  std::string sent;  // what the terminal receives on it
  bool raw;          // the settings afterwards
};

using TakeoverPhases = testsupport::TakenOverPty;

TEST_F(TakeoverPhases, EachWayOutGivesBackWhatIsOnAndNothingElse) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"close", {{Event::kClose, kLeave, false}}},
      {"pushed, close",
       {{Event::kPush, kKeyboardPush, true}, {Event::kClose, kLeavePopping, false}}},
      {"signal, then close", {{Event::kSignal, kLeave, false}, {Event::kClose, "", false}}},
      {"stop, continue, close",
       {{Event::kStop, kLeave, false},
        {Event::kContinue, kResume, true},
        {Event::kClose, kLeave, false}}},
      {"pushed, stop, continue, close",
       {{Event::kPush, kKeyboardPush, true},
        {Event::kStop, kLeavePopping, false},
        {Event::kContinue, kResumePushing, true},
        {Event::kClose, kLeavePopping, false}}},
      {"a second stop and a second continue change nothing",
       {{Event::kStop, kLeave, false},
        {Event::kStop, "", false},
        {Event::kContinue, kResume, true},
        {Event::kContinue, "", true}}},
      {"stopped, then a signal: no continue takes it again",
       {{Event::kStop, kLeave, false}, {Event::kSignal, "", false}, {Event::kContinue, "", false}}},
      {"closed: no continue takes it again",
       {{Event::kClose, kLeave, false}, {Event::kContinue, "", false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(begin());
    drain();
    for (const Step& step : c.steps) {
      std::string sent;
      switch (step.event) {
        case Event::kPush:
          term::requestKeyboardPush();
          sent = term::keyboardPushForNextFrame();  // the drawer's to send
          break;
        case Event::kStop:
          term::giveTerminalBackForStop();
          break;
        case Event::kContinue:
          term::takeTerminalOverAgain();
          break;
        case Event::kSignal:
          term::giveTerminalBackOnSignal();
          break;
        case Event::kClose:
          EXPECT_EQ(takeover_->close(), 0);
          break;
      }
      sent += drain();
      EXPECT_EQ(sent, step.sent);
      EXPECT_EQ(!cooked(), step.raw);
    }
    takeover_.reset();
    drain();
  }
}

struct InTheWindow {
  std::string sent;
  bool cooked = false;
};

// A termination signal that comes once the settings are raw, before any
// mode's bytes went out, puts the settings back and sends nothing, so the
// main screen keeps its lines.
TEST_F(TakeoverPhases, ASignalBetweenTheRawSettingsAndTheEnterSendsNothing) {
  static InTheWindow window;
  static const TakeoverPhases* self = nullptr;
  self = this;
  testsupport::runAfterNextSetMode(+[] {
    term::giveTerminalBackOnSignal();
    window.sent = self->drain();
    window.cooked = self->cooked();
  });
  ASSERT_NO_FATAL_FAILURE(begin());
  EXPECT_EQ(window.sent, "");
  EXPECT_TRUE(window.cooked);
}

}  // namespace
