#include "term/input_decoder.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <climits>
#include <optional>
#include <string_view>
#include <utility>

#include "term/utf8.h"

namespace term {

namespace {

constexpr unsigned char kEsc = 0x1B;
constexpr unsigned char kDel = 0x7F;
constexpr unsigned char kFirstPrintable = 0x20;
constexpr unsigned char kFirstNonAscii = 0x80;
constexpr unsigned char kCsiIntroducer = '[';
constexpr unsigned char kSs3Introducer = 'O';
constexpr std::size_t kIntroducerLength = 2;  // ESC [ or ESC O

// Byte classes of a control sequence (ECMA-48 5.4).
constexpr unsigned char kParamFirst = 0x30;
constexpr unsigned char kParamLast = 0x3F;
constexpr unsigned char kIntermediateFirst = 0x20;
constexpr unsigned char kIntermediateLast = 0x2F;
constexpr unsigned char kFinalFirst = 0x40;
constexpr unsigned char kFinalLast = 0x7E;
constexpr unsigned char kParamSeparator = ';';

// A sequence that has not ended by then is garbage, not a key still arriving.
constexpr std::size_t kMaxSequenceLength = 64;
// Keys carry at most a key number and a modifier.
constexpr std::size_t kMaxKeyParams = 2;
constexpr std::uint32_t kMaxParamValue = 0xFFFF;
constexpr std::uint32_t kDecimalBase = 10;
constexpr std::uint8_t kModifierMask = kModShift | kModAlt | kModCtrl;

// The linux console sends F1-F5 as ESC [ [ A .. ESC [ [ E.
constexpr unsigned char kLinuxFunctionMarker = '[';
constexpr unsigned char kLinuxFunctionFirst = 'A';
constexpr unsigned char kLinuxFunctionLast = 'E';
constexpr std::size_t kLinuxFunctionLength = 4;

// Keypad transmit mode turns the keypad's Enter, '=' and operator and digit
// keys into SS3 M, SS3 X and SS3 j .. SS3 y.
constexpr unsigned char kKeypadEnter = 'M';
constexpr unsigned char kKeypadEquals = 'X';
constexpr unsigned char kKeypadFirst = 'j';
constexpr std::string_view kKeypadChars = "*+,-./0123456789";

Event keyEvent(std::uint16_t key, std::uint8_t modifier) {
  Event e;
  e.kind = kEventKey;
  e.key = key;
  e.modifier = modifier;
  return e;
}

Event charEvent(char32_t ch, std::uint8_t modifier) {
  Event e;
  e.kind = kEventKey;
  e.ch = ch;
  e.modifier = modifier;
  return e;
}

std::optional<std::uint16_t> letterKey(unsigned char final_byte) {
  switch (final_byte) {
    case 'A':
      return kKeyUp;
    case 'B':
      return kKeyDown;
    case 'C':
      return kKeyRight;
    case 'D':
      return kKeyLeft;
    case 'H':
      return kKeyHome;
    case 'F':
      return kKeyEnd;
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      return static_cast<std::uint16_t>(kKeyF1 + (final_byte - 'P'));
    case 'Z':
      return kKeyBackTab;
    default:
      return std::nullopt;
  }
}

// The numbers of CSI n ~; the gaps (16, 22) are xterm's too.
std::optional<std::uint16_t> tildeKey(std::uint32_t number) {
  switch (number) {
    case 1:
    case 7:
      return kKeyHome;
    case 2:
      return kKeyInsert;
    case 3:
      return kKeyDelete;
    case 4:
    case 8:
      return kKeyEnd;
    case 5:
      return kKeyPageUp;
    case 6:
      return kKeyPageDown;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return static_cast<std::uint16_t>(kKeyF1 + (number - 11));
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return static_cast<std::uint16_t>(kKeyF1 + 5 + (number - 17));
    case 23:
    case 24:
      return static_cast<std::uint16_t>(kKeyF1 + 10 + (number - 23));
    default:
      return std::nullopt;
  }
}

// xterm sends 1 + the modifier bits; 0 and 1 both mean none.
std::uint8_t modifierFromParam(std::uint32_t param) {
  return param <= 1 ? 0 : static_cast<std::uint8_t>((param - 1) & kModifierMask);
}

bool isParamByte(unsigned char b) {
  return b >= kParamFirst && b <= kParamLast;
}
bool isIntermediateByte(unsigned char b) {
  return b >= kIntermediateFirst && b <= kIntermediateLast;
}
bool isFinalByte(unsigned char b) {
  return b >= kFinalFirst && b <= kFinalLast;
}

enum class ScanStatus : std::uint8_t { kComplete, kIncomplete, kMalformed, kTooLong };

struct ScannedSequence {
  ScanStatus status = ScanStatus::kIncomplete;
  // kComplete: the whole sequence; kMalformed: the bytes before the bad one.
  std::size_t length = 0;
  std::span<const unsigned char> params;
  bool has_intermediates = false;
  unsigned char final_byte = 0;
};

// Scans parameter, intermediate and final bytes after a two-byte introducer.
ScannedSequence scanSequence(std::span<const unsigned char> bytes, bool intermediates_allowed) {
  ScannedSequence seq;
  const std::size_t limit = std::min(bytes.size(), kMaxSequenceLength);
  std::size_t i = kIntroducerLength;
  for (; i < limit; ++i) {
    const unsigned char b = bytes[i];
    // A parameter byte after an intermediate is out of order; the sequence
    // still runs to its final byte and is then dropped, so none of it leaks.
    if (isParamByte(b)) {
      continue;
    }
    if (isIntermediateByte(b) && intermediates_allowed) {
      seq.has_intermediates = true;
      continue;
    }
    if (isFinalByte(b)) {
      seq.status = ScanStatus::kComplete;
      seq.length = i + 1;
      seq.final_byte = b;
      seq.params = bytes.subspan(kIntroducerLength, i - kIntroducerLength);
      return seq;
    }
    seq.status = ScanStatus::kMalformed;
    seq.length = i;
    return seq;
  }
  seq.status = i == kMaxSequenceLength ? ScanStatus::kTooLong : ScanStatus::kIncomplete;
  seq.length = i;
  return seq;
}

struct KeyParams {
  std::array<std::uint32_t, kMaxKeyParams> values{};
  std::size_t count = 0;
};

// Decimal numbers separated by ';'; an empty one is 0. Anything else (private
// markers, sub-parameters, too many numbers) is no key.
std::optional<KeyParams> parseKeyParams(std::span<const unsigned char> params) {
  KeyParams parsed;
  if (params.empty()) {
    return parsed;
  }
  parsed.count = 1;
  for (const unsigned char b : params) {
    if (b >= '0' && b <= '9') {
      std::uint32_t& value = parsed.values[parsed.count - 1];
      value = std::min(value * kDecimalBase + static_cast<std::uint32_t>(b - '0'), kMaxParamValue);
    } else if (b == kParamSeparator && parsed.count < kMaxKeyParams) {
      ++parsed.count;
    } else {
      return std::nullopt;
    }
  }
  return parsed;
}

// CSI [1;m] letter, CSI n [;m] ~.
std::optional<Event> csiKey(const ScannedSequence& seq) {
  if (seq.has_intermediates) {
    return std::nullopt;
  }
  const std::optional<KeyParams> params = parseKeyParams(seq.params);
  if (!params) {
    return std::nullopt;
  }
  const std::uint8_t modifier = params->count == 2 ? modifierFromParam(params->values[1]) : 0;
  if (seq.final_byte == '~') {
    const std::optional<std::uint16_t> key =
        params->count > 0 ? tildeKey(params->values[0]) : std::nullopt;
    return key ? std::optional(keyEvent(*key, modifier)) : std::nullopt;
  }
  const std::optional<std::uint16_t> key = letterKey(seq.final_byte);
  if (!key || (params->count > 0 && params->values[0] > 1)) {
    return std::nullopt;
  }
  return keyEvent(*key, modifier);
}

// SS3 letter, and the older SS3 m letter form of a modified key.
std::optional<Event> ss3Key(const ScannedSequence& seq) {
  const std::optional<KeyParams> params = parseKeyParams(seq.params);
  if (!params) {
    return std::nullopt;
  }
  if (params->count == 0) {
    if (seq.final_byte == kKeypadEnter) {
      return keyEvent(kKeyEnter, 0);
    }
    if (seq.final_byte == kKeypadEquals) {
      return charEvent(U'=', 0);
    }
    const auto keypad_index = static_cast<std::size_t>(seq.final_byte - kKeypadFirst);
    if (seq.final_byte >= kKeypadFirst && keypad_index < kKeypadChars.size()) {
      return charEvent(static_cast<char32_t>(kKeypadChars[keypad_index]), 0);
    }
  }
  const std::optional<std::uint16_t> key = letterKey(seq.final_byte);
  if (!key || *key == kKeyBackTab) {
    return std::nullopt;
  }
  switch (params->count) {
    case 0:
      return keyEvent(*key, 0);
    case 1:
      return keyEvent(*key, modifierFromParam(params->values[0]));
    default:
      if (params->values[0] > 1) {
        return std::nullopt;
      }
      return keyEvent(*key, modifierFromParam(params->values[1]));
  }
}

struct Step {
  DecodeResult result;  // consumed 0: wait for more input
  // The bytes stand alone: an ESC before them is a plain Esc, not Alt.
  bool refuses_alt = false;
  bool no_match = false;  // terminal keys only: fall back to the generic forms

  static Step emit(std::size_t consumed, Event event, bool refuses_alt = false) {
    Step s;
    s.result = {consumed, true, event};
    s.refuses_alt = refuses_alt;
    return s;
  }
  static Step drop(std::size_t consumed) {
    Step s;
    s.result.consumed = consumed;
    return s;
  }
  static Step wait() { return {}; }
  static Step noMatch() {
    Step s;
    s.no_match = true;
    return s;
  }
};

// What an introducer (ESC [ or ESC O) means when no sequence follows it.
Step altIntroducer(unsigned char introducer) {
  return Step::emit(kIntroducerLength, charEvent(introducer, kModAlt), true);
}

Step resolveScan(const ScannedSequence& seq, std::span<const unsigned char> bytes, bool at_end,
                 const std::optional<Event>& key) {
  switch (seq.status) {
    case ScanStatus::kComplete:
      return key ? Step::emit(seq.length, *key) : Step::drop(seq.length);
    case ScanStatus::kIncomplete:
      if (!at_end) {
        return Step::wait();
      }
      return Step::drop(bytes.size());
    case ScanStatus::kTooLong:
      return Step::drop(seq.length);
    case ScanStatus::kMalformed:
      break;
  }
  if (seq.length == kIntroducerLength) {
    return altIntroducer(bytes[1]);
  }
  return Step::drop(seq.length);
}

Step decodeCsi(std::span<const unsigned char> bytes, bool at_end) {
  if (bytes.size() == kIntroducerLength) {
    return at_end ? altIntroducer(kCsiIntroducer) : Step::wait();
  }
  if (bytes[kIntroducerLength] == kLinuxFunctionMarker) {
    if (bytes.size() < kLinuxFunctionLength) {
      return at_end ? Step::drop(bytes.size()) : Step::wait();
    }
    const unsigned char letter = bytes[kLinuxFunctionLength - 1];
    if (letter >= kLinuxFunctionFirst && letter <= kLinuxFunctionLast) {
      return Step::emit(kLinuxFunctionLength,
                        keyEvent(static_cast<std::uint16_t>(kKeyF1 + (letter - 'A')), 0));
    }
    // ESC [ [ is a whole (unknown) sequence; the byte after it is fresh input.
    return Step::drop(kLinuxFunctionLength - 1);
  }
  const ScannedSequence seq = scanSequence(bytes, true);
  return resolveScan(seq, bytes, at_end,
                     seq.status == ScanStatus::kComplete ? csiKey(seq) : std::nullopt);
}

Step decodeSs3(std::span<const unsigned char> bytes, bool at_end) {
  if (bytes.size() == kIntroducerLength) {
    return at_end ? altIntroducer(kSs3Introducer) : Step::wait();
  }
  const ScannedSequence seq = scanSequence(bytes, false);
  return resolveScan(seq, bytes, at_end,
                     seq.status == ScanStatus::kComplete ? ss3Key(seq) : std::nullopt);
}

Step decodeText(std::span<const unsigned char> bytes, bool at_end) {
  const Utf8Decoded d = decodeUtf8(bytes.data(), bytes.size());
  switch (d.status) {
    case Utf8Status::kOk:
      return Step::emit(d.length, charEvent(d.cp, 0));
    case Utf8Status::kIncomplete:
      if (!at_end) {
        return Step::wait();
      }
      break;
    case Utf8Status::kInvalid:
      break;
  }
  return Step::emit(1, charEvent(kReplacementChar, 0), true);
}

Step matchTerminalKey(std::span<const KeyString> terminal_keys,
                      std::span<const unsigned char> bytes, bool at_end) {
  const std::string_view input(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const KeyString* longest = nullptr;
  bool longer_may_follow = false;
  for (const KeyString& k : terminal_keys) {
    if (k.bytes.size() <= input.size()) {
      if (input.starts_with(k.bytes) && (!longest || k.bytes.size() > longest->bytes.size())) {
        longest = &k;
      }
    } else if (std::string_view(k.bytes).starts_with(input)) {
      longer_may_follow = true;
    }
  }
  if (longer_may_follow && !at_end) {
    return Step::wait();
  }
  if (!longest) {
    return Step::noMatch();
  }
  return Step::emit(longest->bytes.size(),
                    keyEvent(longest->key, longest->modifier & kModifierMask));
}

struct TerminalKeys {
  std::span<const KeyString> keys;
  const std::bitset<UCHAR_MAX + 1>& lead_bytes;
};

Step decodeStep(const TerminalKeys& terminal, std::span<const unsigned char> bytes, bool at_end,
                bool alt_prefix_allowed) {
  const unsigned char b0 = bytes[0];
  if (terminal.lead_bytes.test(b0)) {
    Step s = matchTerminalKey(terminal.keys, bytes, at_end);
    if (!s.no_match) {
      return s;
    }
  }
  if (b0 != kEsc) {
    if (b0 < kFirstPrintable || b0 == kDel) {
      return Step::emit(1, keyEvent(b0, 0));
    }
    if (b0 < kFirstNonAscii) {
      return Step::emit(1, charEvent(b0, 0));
    }
    return decodeText(bytes, at_end);
  }

  if (bytes.size() == 1) {
    return at_end ? Step::emit(1, keyEvent(kKeyEsc, 0)) : Step::wait();
  }
  if (bytes[1] == kCsiIntroducer) {
    return decodeCsi(bytes, at_end);
  }
  if (bytes[1] == kSs3Introducer) {
    return decodeSs3(bytes, at_end);
  }
  if (!alt_prefix_allowed) {
    return Step::emit(1, keyEvent(kKeyEsc, 0));
  }
  // ESC before a key is how terminals send Alt with it.
  Step inner = decodeStep(terminal, bytes.subspan(1), at_end, false);
  if (inner.result.consumed == 0) {
    return inner;
  }
  if (inner.refuses_alt) {
    return Step::emit(1, keyEvent(kKeyEsc, 0));
  }
  inner.result.consumed += 1;
  if (inner.result.has_event) {
    inner.result.event.modifier |= kModAlt;
  }
  return inner;
}

// Ctrl+C, Ctrl+Z and Esc are how programs are left, so they always decode as
// themselves. Some entries give a key as ^Z alone (Down on a few old
// terminals) or start function keys with ^C; such a string would take the
// key away, or hold it back while the rest is waited for.
bool shadowsAnExitKey(std::string_view bytes) {
  const auto first = static_cast<unsigned char>(bytes.front());
  return first == kKeyCtrlC || first == kKeyCtrlZ || (first == kEsc && bytes.size() == 1);
}

}  // namespace

InputDecoder::InputDecoder(std::vector<KeyString> terminal_keys)
    : terminal_keys_(std::move(terminal_keys)) {
  std::erase_if(terminal_keys_,
                [](const KeyString& k) { return k.bytes.empty() || shadowsAnExitKey(k.bytes); });
  for (const KeyString& k : terminal_keys_) {
    terminal_key_lead_bytes_.set(static_cast<unsigned char>(k.bytes.front()));
  }
}

DecodeResult InputDecoder::decode(std::span<const unsigned char> bytes, bool at_end) const {
  if (bytes.empty()) {
    return {};
  }
  return decodeStep({terminal_keys_, terminal_key_lead_bytes_}, bytes, at_end, true).result;
}

}  // namespace term
