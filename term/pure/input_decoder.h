#pragma once

#include <bitset>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "term/event.h"

namespace term {

// A key string of the terminal's own (from terminfo), tried before the
// generic CSI/SS3 forms.
struct KeyString {
  std::string bytes;
  std::uint16_t key = 0;
  std::uint8_t modifier = 0;
};

// What a consumed sequence without a key tells the reader.
enum class Notice : std::uint8_t {
  kNone,
  kPasteBegins,       // CSI 200 ~: what follows is text up to CSI 201 ~
  kKeyboardFlags,     // CSI ? flags u: the terminal speaks the extended keyboard protocol
  kDeviceAttributes,  // CSI ? ... c: the reply to DA1, which terminals always send
};

struct DecodeResult {
  // Bytes taken from the front of the input. 0 means the input is an
  // incomplete prefix: read more, or decode again with at_end once the wait
  // has passed.
  std::size_t consumed = 0;
  std::optional<Event> event;  // empty for a sequence consumed and dropped
  Notice notice = Notice::kNone;
};

// How much of a bracketed paste's content the front of bytes holds.
struct PasteScan {
  // Bytes that can go: the content, and the end marker when ended. What
  // is left could be the start of a marker split across reads.
  std::size_t consumed = 0;
  bool ended = false;
};

// Scans the content of a paste for its end marker. Pure, like the decoder.
PasteScan scanPaste(std::span<const unsigned char> bytes);

// Turns terminal input bytes into key events. Pure: no I/O, no clock.
//
// A result never depends on bytes that have not arrived yet: whenever more
// input could change the meaning of the front, decode waits (consumed 0)
// unless at_end. So a sequence split across reads decodes the same once the
// caller appends the rest and decodes again.
class InputDecoder {
 public:
  InputDecoder() = default;
  // Empty key strings are ignored, and so are those that start with Ctrl+C
  // or Ctrl+Z or are Esc alone: those keys always decode as themselves.
  explicit InputDecoder(std::vector<KeyString> terminal_keys);

  // Decodes the first event of bytes (which must not be empty; an empty span
  // gives consumed 0). With at_end, an incomplete prefix is resolved instead
  // of waited for, so the result always consumes at least one byte.
  DecodeResult decode(std::span<const unsigned char> bytes, bool at_end) const;

 private:
  std::vector<KeyString> terminal_keys_;
  // First bytes of terminal_keys_, so plain text skips the table.
  std::bitset<UCHAR_MAX + 1> terminal_key_lead_bytes_;
};

}  // namespace term
