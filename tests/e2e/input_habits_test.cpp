// Habits of a user's terminal and shell that tmux does not have by itself:
// the extended key encodings, Ctrl+L after something wrote over the screen,
// and a large bracketed paste.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "term/fd_io.h"
#include "tests/support/e2e_basics.h"
#include "tests/support/program_pane.h"
#include "tests/support/random_bytes.h"
#include "tests/support/sanitized_build.h"
#include "tests/support/tmux_session.h"

namespace {

using testsupport::kProgramBinary;
using testsupport::ProgramPane;

constexpr std::string_view kAboutHint = "Press any key to return to emulator";
// Kept out of the pasted text, which would end the paste early.
constexpr std::string_view kPasteEnd = "\x1b[201~";

void startAndWaitForPicture(ProgramPane& pane, bool on_about_screen = false) {
  ASSERT_TRUE(pane.startAndWaitForMainPicture(kProgramBinary));
  if (on_about_screen) {
    pane.session().sendText("?");
    ASSERT_TRUE(pane.session().waitForText(kAboutHint));
  }
}

struct ExitKey {
  const char* name;
  const char* bytes;
  bool is_esc;  // on the About screen Esc goes back to the main screen
};

// From a terminal speaking the extended keyboard protocol, and from xterm
// with modifyOtherKeys set to 2.
constexpr ExitKey kExtendedExitKeys[] = {
    {"ctrl-c", "\x1b[99;5u", false},
    {"ctrl-z", "\x1b[122;5u", false},
    {"esc", "\x1b[27u", true},
    {"esc no modifier", "\x1b[27;1u", true},
    {"other keys ctrl-c", "\x1b[27;5;99~", false},
    {"other keys ctrl-z", "\x1b[27;5;122~", false},
};

TEST(InputHabits, ExtendedExitKeysEndTheProgramFromBothScreens) {
  for (const bool from_about : {false, true}) {
    for (const ExitKey& key : kExtendedExitKeys) {
      SCOPED_TRACE(std::string(key.name) + (from_about ? " on the About screen" : ""));
      ProgramPane pane;
      ASSERT_NO_FATAL_FAILURE(startAndWaitForPicture(pane, from_about));
      pane.session().sendText(key.bytes);
      if (from_about && key.is_esc) {
        std::string diff;
        EXPECT_TRUE(pane.waitForMainPicture(diff)) << diff;
        pane.session().sendText(key.bytes);
      }
      EXPECT_EQ(pane.waitForStatus(), 0);
      EXPECT_TRUE(pane.terminalGivenBack());
    }
  }
}

// Another process writes over the screen; the program cannot know, and only
// Ctrl+L brings the whole picture back.
TEST(InputHabits, CtrlLRepaintsOverWhatAnotherProcessWroteOnEitherScreen) {
  constexpr std::string_view kJunk = "\r\nJUNK FROM ANOTHER PROCESS\r\n";
  for (const bool from_about : {false, true}) {
    SCOPED_TRACE(from_about ? "on the About screen" : "on the main screen");
    ProgramPane pane;
    ASSERT_NO_FATAL_FAILURE(startAndWaitForPicture(pane, from_about));
    {
      const term::UniqueFd tty(
          ::open(pane.session().paneTty().c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
      ASSERT_TRUE(tty.valid());
      ASSERT_EQ(::write(tty.get(), kJunk.data(), kJunk.size()), static_cast<ssize_t>(kJunk.size()));
    }
    ASSERT_TRUE(pane.session().waitForText("JUNK FROM ANOTHER PROCESS"));
    pane.session().sendKeys({"C-l"});
    std::string diff;
    EXPECT_TRUE(pane.waitForMainPicture(diff)) << diff;
    EXPECT_TRUE(pane.leaveWithEscape());
  }
}

// Random bytes, ESC and Ctrl+C among them, but never the end marker.
std::string pasteContent(std::size_t size) {
  std::string content = testsupport::randomBytes(size, 11);
  for (std::size_t at = content.find(kPasteEnd); at != std::string::npos;
       at = content.find(kPasteEnd)) {
    content.erase(at, kPasteEnd.size());
  }
  return content;
}

// The paste is one key: one redraw of the main screen, whatever it holds;
// its ESC and Ctrl+C bytes are text. The Ctrl+C typed after it ends the
// program. tmux adds the brackets only because the program turned
// bracketed paste on.
TEST(InputHabits, AMegabyteBracketedPasteIsOneKeyAndCtrlCAfterItEndsTheProgram) {
  constexpr std::size_t kPasteSize = testsupport::kSanitizedBuild ? 32 << 10 : 1 << 20;
  ProgramPane pane;
  ASSERT_NO_FATAL_FAILURE(startAndWaitForPicture(pane));
  const std::string content = pasteContent(kPasteSize);
  ASSERT_NE(content.find('\x1b'), std::string::npos);
  ASSERT_NE(content.find('\x03'), std::string::npos);
  const std::filesystem::path buffer = pane.workDir() / "paste.bin";
  std::ofstream(buffer, std::ios::binary) << content;
  ASSERT_EQ(pane.session().tmux({"load-buffer", "-b", "paste", buffer.string()}).status, 0);
  ASSERT_EQ(
      pane.session().tmux({"paste-buffer", "-d", "-p", "-r", "-b", "paste", "-t", "main"}).status,
      0);
  // Keys are taken in order: the About screen shows once the paste is past.
  pane.session().sendText("?");
  ASSERT_TRUE(pane.session().waitForText(kAboutHint))
      << "status " << pane.waitForStatus().value_or(-1);
  pane.session().sendKeys({"C-c"});
  EXPECT_EQ(pane.waitForStatus(), 0);
  EXPECT_TRUE(pane.terminalGivenBack());
  // A key per byte would be a redraw per byte; the ticks add one a tick.
  const auto draws = testsupport::drawsInLog(pane.log());
  ASSERT_TRUE(draws.has_value());
  EXPECT_LT(*draws, static_cast<long>(kPasteSize / 64));
}

}  // namespace
