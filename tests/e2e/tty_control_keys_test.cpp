#include <gtest/gtest.h>

#include <string>

#include "tests/support/e2e_basics.h"
#include "tests/support/program_pane.h"
#include "tests/support/tmux_session.h"

namespace {

using testsupport::kTermDemoBinary;
using testsupport::ProgramOptions;
using testsupport::ProgramPane;

// The control keys a terminal's line discipline would act on (flow control,
// the literal-next and line-editing keys, end of file) are keys like any
// other once the layer has the terminal: each arrives as its own event, and
// none stops the output or holds the next key back.
TEST(TtyControlKeys, ArriveAsKeysAndNeverStopTheOutput) {
  struct Case {
    const char* key;  // as tmux names it
    int code;
  };
  const Case cases[] = {
      {"C-s", 19}, {"C-q", 17}, {"C-v", 22}, {"C-o", 15}, {"C-r", 18},
      {"C-w", 23}, {"C-u", 21}, {"C-d", 4},  {"C-j", 10},
  };
  ProgramPane demo(ProgramOptions{.stderr_to_pane = true});
  ASSERT_EQ(demo.start(kTermDemoBinary), "");
  ASSERT_TRUE(demo.session().waitForText("size=")) << demo.session().captureText();
  int events = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    demo.session().sendKeys({c.key});
    ++events;
    ASSERT_TRUE(demo.session().waitForText("events=" + std::to_string(events) +
                                           " last=key code=" + std::to_string(c.code) + " "))
        << demo.session().captureText();
  }
  demo.session().sendKeys({"q"});
  EXPECT_EQ(demo.waitForStatus(), 0);
  EXPECT_TRUE(demo.terminalGivenBack());
}

}  // namespace
