#include "term/capabilities.h"

#include <array>
#include <cstdint>
#include <utility>

#include "term/control_sequences.h"
#include "term/event.h"
#include "term/terminfo.h"

namespace term {
namespace {

struct KeyCapability {
  const char* name;
  std::uint16_t key;
};

constexpr int kFunctionKeys = 12;

constexpr std::array<KeyCapability, 11> kKeyCapabilities{{
    {"kcuu1", kKeyUp},
    {"kcud1", kKeyDown},
    {"kcub1", kKeyLeft},
    {"kcuf1", kKeyRight},
    {"khome", kKeyHome},
    {"kend", kKeyEnd},
    {"kich1", kKeyInsert},
    {"kdch1", kKeyDelete},
    {"kpp", kKeyPageUp},
    {"knp", kKeyPageDown},
    {"kcbt", kKeyBackTab},
}};

// xterm's keys in keypad transmit mode, which the layer turns on.
const std::array<std::pair<const char*, std::uint16_t>, 23> kBuiltinKeys{{
    {"\x1bOA", kKeyUp},        {"\x1bOB", kKeyDown},      {"\x1bOD", kKeyLeft},
    {"\x1bOC", kKeyRight},     {"\x1bOH", kKeyHome},      {"\x1bOF", kKeyEnd},
    {"\x1b[2~", kKeyInsert},   {"\x1b[3~", kKeyDelete},   {"\x1b[5~", kKeyPageUp},
    {"\x1b[6~", kKeyPageDown}, {"\x1b[Z", kKeyBackTab},   {"\x1bOP", kKeyF1},
    {"\x1bOQ", kKeyF1 + 1},    {"\x1bOR", kKeyF1 + 2},    {"\x1bOS", kKeyF1 + 3},
    {"\x1b[15~", kKeyF1 + 4},  {"\x1b[17~", kKeyF1 + 5},  {"\x1b[18~", kKeyF1 + 6},
    {"\x1b[19~", kKeyF1 + 7},  {"\x1b[20~", kKeyF1 + 8},  {"\x1b[21~", kKeyF1 + 9},
    {"\x1b[23~", kKeyF1 + 10}, {"\x1b[24~", kKeyF1 + 11},
}};

Capabilities fromEntry(const terminfo::Entry& entry) {
  const auto capability = [&](const char* name) { return withoutPadding(entry.string(name)); };
  Capabilities caps;
  caps.enter_alternate = capability("smcup");
  caps.leave_alternate = capability("rmcup");
  caps.hide_cursor = capability("civis");
  caps.show_cursor = capability("cnorm");
  caps.keypad_on = capability("smkx");
  caps.keypad_off = capability("rmkx");
  caps.reset_attributes = capability("sgr0");
  caps.erase_uses_background = entry.flag("bce");
  caps.auto_margins = entry.flag("am");
  for (const auto& [name, key] : kKeyCapabilities) {
    std::string bytes = capability(name);
    if (!bytes.empty()) {
      caps.keys.push_back(KeyString{std::move(bytes), key, 0});
    }
  }
  for (int i = 0; i < kFunctionKeys; ++i) {
    const std::string name = "kf" + std::to_string(i + 1);
    std::string bytes = capability(name.c_str());
    if (!bytes.empty()) {
      caps.keys.push_back(KeyString{std::move(bytes), static_cast<std::uint16_t>(kKeyF1 + i), 0});
    }
  }
  return caps;
}

}  // namespace

std::string withoutPadding(std::string s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '$' && i + 1 < s.size() && s[i + 1] == '<') {
      const std::size_t close = s.find('>', i + 2);
      if (close != std::string::npos) {
        i = close;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

Capabilities builtinCapabilities() {
  Capabilities caps;
  caps.enter_alternate = kEnterAlternateScreen;
  caps.leave_alternate = kLeaveAlternateScreen;
  caps.hide_cursor = kHideCursor;
  caps.show_cursor = kShowCursor;
  caps.keypad_on = kKeypadTransmit;
  caps.keypad_off = kKeypadLocal;
  caps.reset_attributes = kResetAttributes;
  caps.erase_uses_background = true;
  caps.auto_margins = true;
  for (const auto& [bytes, key] : kBuiltinKeys) {
    caps.keys.push_back(KeyString{bytes, key, 0});
  }
  return caps;
}

std::optional<Capabilities> loadCapabilities(const char* term_name, int fd, std::string& error) {
  if (term_name == nullptr || *term_name == '\0') {
    return builtinCapabilities();
  }
  const terminfo::Entry entry(term_name, fd);
  if (!entry.loaded()) {
    return builtinCapabilities();
  }
  if (entry.string("cup").empty()) {
    error = std::string("terminal type '") + term_name + "' cannot address the cursor";
    return std::nullopt;
  }
  return fromEntry(entry);
}

}  // namespace term
