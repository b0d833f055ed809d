#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "term/event.h"
#include "term/platform/capabilities.h"
#include "term/pure/input_decoder.h"
#include "tests/support/decoded_key.h"
#include "tests/support/process.h"

namespace {

using testsupport::decodedKey;

// Every key string an entry has, read by ncurses' own tput rather than by the
// layer, decodes as the key it names: a swapped pair in the layer's table
// would turn Page Up into Page Down on exactly the terminals that have it.
TEST(TerminalKeyStrings, EachDecodesAsTheKeyItsEntryNames) {
  struct Key {
    const char* capability;
    std::uint16_t key;
  };
  const Key keys[] = {
      {"kcuu1", term::kKeyUp},     {"kcud1", term::kKeyDown},   {"kcub1", term::kKeyLeft},
      {"kcuf1", term::kKeyRight},  {"khome", term::kKeyHome},   {"kend", term::kKeyEnd},
      {"kich1", term::kKeyInsert}, {"kdch1", term::kKeyDelete}, {"kpp", term::kKeyPageUp},
      {"knp", term::kKeyPageDown}, {"kcbt", term::kKeyBackTab}, {"kf1", term::kKeyF1},
      {"kf2", term::kKeyF1 + 1},   {"kf5", term::kKeyF1 + 4},   {"kf6", term::kKeyF1 + 5},
      {"kf10", term::kKeyF1 + 9},  {"kf11", term::kKeyF1 + 10}, {"kf12", term::kKeyF12},
  };
  for (const char* type : {"xterm-256color", "tmux-256color", "linux", "rxvt"}) {
    const term::Capabilities caps = term::loadCapabilities(type, -1);
    int found = 0;
    for (const Key& k : keys) {
      SCOPED_TRACE(testing::Message() << type << " " << k.capability);
      const testsupport::ProcessResult tput =
          testsupport::runProcess({"tput", "-T", type, k.capability});
      if (tput.status != 0 || tput.out.empty()) {
        continue;  // the entry has no such key
      }
      ++found;
      EXPECT_EQ(decodedKey(caps, tput.out), k.key);
    }
    EXPECT_GT(found, 10) << type << ": tput found too few keys";
  }
}

}  // namespace
