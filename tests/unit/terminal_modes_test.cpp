/*
 * Checks the exact bytes that switch terminal modes on and off, without opening a terminal.
 * Capabilities go through modeTable(), and onBytes() and offBytes() then turn a set of modes into
 * one string. The first test covers UTF-8, the second an 8-bit charset with a line-drawing set.
 */
#include "term/platform/terminal_modes.h"

#include <gtest/gtest.h>

#include <string>

#include "term/platform/capabilities.h"
#include "tests/unit/mode_bytes.h"

namespace {

using term::ModeSet;
using term::TerminalMode;

constexpr ModeSet kPushed = term::kEnterModes | term::modeBit(TerminalMode::kKeyboardFlags);
using testsupport::kKeyboardPop;
using testsupport::kKeyboardPush;
using testsupport::kModesOff;
using testsupport::kModesOn;
using testsupport::kPictureOff;
using testsupport::kTakeoverQueries;

TEST(TerminalModes, TheTableBuildsTheEnterResumeAndLeaveBytes) {
  // The UTF-8 form needs no shift out of a line-drawing set, so leaving starts with kPictureOff,
  // not kPictureOffShiftingOut.
  const term::Capabilities caps =
      term::forCharset(term::builtinCapabilities(), term::Charset::kUtf8);
  const term::ModeTable table = term::modeTable(caps);
  struct Case {
    const char* name;
    std::string got;
    std::string expected;
  };
  // Only entering sends the queries; resuming does not ask again. The keyboard push goes out last,
  // so its pop precedes kModesOff. Raw settings alone yield no bytes.
  const Case cases[] = {
      {"enter", term::enterSequence(caps), std::string(kModesOn) + kTakeoverQueries},
      {"resume", term::onBytes(table, term::kEnterModes), kModesOn},
      {"resume, pushed", term::onBytes(table, kPushed), std::string(kModesOn) + kKeyboardPush},
      {"leave", term::offBytes(table, term::kEnterModes), std::string(kPictureOff) + kModesOff},
      {"leave, pushed", term::offBytes(table, kPushed),
       std::string(kPictureOff) + kKeyboardPop + kModesOff},
      {"settings only", term::offBytes(table, term::modeBit(TerminalMode::kRawSettings)), ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.got, c.expected) << c.name;
  }
}

// In an 8-bit charset the set is enabled once on the way in, and a set a
// frame shifted into is shifted out before the screen is blanked.
TEST(TerminalModes, TheLineDrawingSetIsEnabledOnEntryAndShiftedOutOnLeaving) {
  term::Capabilities caps = term::builtinCapabilities();
  caps.line_drawing_enable = "\x1b)0";
  const term::ModeTable table = term::modeTable(caps);
  // The enable string goes between hiding the cursor (?25l) and bracketed paste (?2004h).
  EXPECT_EQ(term::onBytes(table, term::kEnterModes),
            "\x1b[?1049h\x1b[?1h\x1b=\x1b[?25l\x1b)0\x1b[?2004h");
  EXPECT_EQ(term::offBytes(table, term::kEnterModes),
            std::string(testsupport::kPictureOffShiftingOut) + kModesOff);
}

}  // namespace
