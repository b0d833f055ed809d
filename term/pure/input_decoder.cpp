#include "term/pure/input_decoder.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <climits>
#include <optional>
#include <string_view>
#include <utility>

#include "term/control_sequence_bytes.h"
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

constexpr unsigned char kParamSeparator = ';';
constexpr unsigned char kSubParamSeparator = ':';
constexpr unsigned char kPrivateMarkerFirst = '<';
constexpr unsigned char kPrivateMarkerLast = '?';
constexpr unsigned char kReplyMarker = '?';

// A sequence that has not ended by then is garbage, not a key still arriving.
constexpr std::size_t kMaxSequenceLength = 64;
// The longest key form: CSI code:shifted:base ; modifiers:event ; text u.
constexpr std::size_t kMaxFields = 3;
constexpr std::size_t kMaxSubParams = 3;
// Numbers stop growing one past the last code point, so a clamped one is no
// key and no text.
constexpr std::uint32_t kMaxParamValue = kMaxCodePoint + 1;
constexpr std::uint32_t kDecimalBase = 10;
constexpr std::uint8_t kModifierMask = kModShift | kModAlt | kModCtrl;

// Final bytes of the extended key forms and the replies to the takeover's
// queries.
constexpr unsigned char kTildeFinal = '~';
constexpr unsigned char kExtendedKeyFinal = 'u';
constexpr unsigned char kDeviceAttributesFinal = 'c';
// xterm's modifyOtherKeys form: CSI 27 ; modifiers ; code ~.
constexpr std::uint32_t kModifyOtherKeysMarker = 27;
constexpr std::uint32_t kPasteBeginsNumber = 200;
constexpr std::string_view kPasteEnd = "\x1B[201~";

// Event types of the extended form; the repeat of a held key is a press too.
constexpr std::uint32_t kKeyEventPress = 1;
constexpr std::uint32_t kKeyEventRepeat = 2;

// Ctrl with one of these gives the control byte that is its low five bits,
// as the legacy encoding does: Ctrl+@ is NUL, Ctrl+c is 3, Ctrl+[ is Esc.
constexpr std::uint32_t kCtrlFoldsFirst = 0x40;
constexpr std::uint32_t kCtrlFoldsLast = 0x7E;
constexpr std::uint32_t kCtrlSpace = 0x20;
constexpr std::uint16_t kControlBitsMask = 0x1F;

// Code points that are never text of a key: C1 controls, surrogates, and
// the private use area, where the extended form numbers its functional keys.
constexpr std::uint32_t kC1First = 0x80;
constexpr std::uint32_t kC1Last = 0x9F;
constexpr std::uint32_t kSurrogateFirst = 0xD800;
constexpr std::uint32_t kSurrogateLast = 0xDFFF;
constexpr std::uint32_t kPrivateUseFirst = 0xE000;
constexpr std::uint32_t kPrivateUseLast = 0xF8FF;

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

// One ';'-separated parameter: ':'-separated numbers, an empty one 0.
struct Field {
  std::array<std::uint32_t, kMaxSubParams> values{};
  std::size_t count = 1;  // may exceed the values kept
};

struct Params {
  unsigned char marker = 0;  // a leading private marker, or 0
  std::array<Field, kMaxFields> fields{};
  std::size_t count = 0;

  std::uint32_t value(std::size_t field) const {
    return field < count ? fields[field].values[0] : 0;
  }
  // Every field a single number, as the legacy forms have them.
  bool plain(std::size_t max_fields) const {
    return count <= max_fields &&
           std::all_of(fields.begin(), fields.begin() + static_cast<std::ptrdiff_t>(count),
                       [](const Field& f) { return f.count == 1; });
  }
};

// Anything but digits, separators and one leading marker is no key.
std::optional<Params> parseParams(std::span<const unsigned char> bytes) {
  Params parsed;
  if (!bytes.empty() && bytes[0] >= kPrivateMarkerFirst && bytes[0] <= kPrivateMarkerLast) {
    parsed.marker = bytes[0];
    bytes = bytes.subspan(1);
  }
  if (bytes.empty()) {
    return parsed;
  }
  parsed.count = 1;
  for (const unsigned char b : bytes) {
    // Fields past the kept ones are counted, not kept: a reply may have
    // any number, a key never has.
    Field* field = parsed.count <= kMaxFields ? &parsed.fields[parsed.count - 1] : nullptr;
    if (b >= '0' && b <= '9') {
      if (field != nullptr && field->count <= kMaxSubParams) {
        std::uint32_t& value = field->values[field->count - 1];
        value =
            std::min(value * kDecimalBase + static_cast<std::uint32_t>(b - '0'), kMaxParamValue);
      }
    } else if (b == kParamSeparator) {
      ++parsed.count;
    } else if (b == kSubParamSeparator) {
      if (field != nullptr) {
        ++field->count;
      }
    } else {
      return std::nullopt;
    }
  }
  return parsed;
}

// The second field, modifiers[:event]. Empty for a release or an event
// type this decoder does not know.
std::optional<std::uint8_t> pressedModifier(const Params& params) {
  if (params.count < 2) {
    return std::uint8_t{0};
  }
  const Field& field = params.fields[1];
  if (field.count > 2) {
    return std::nullopt;
  }
  const std::uint32_t type = field.count == 2 ? field.values[1] : kKeyEventPress;
  if (type > kKeyEventRepeat) {
    return std::nullopt;
  }
  return modifierFromParam(field.values[0]);
}

std::uint8_t without(std::uint8_t modifier, std::uint8_t bits) {
  return static_cast<std::uint8_t>(modifier & ~bits);
}

bool isKeyText(std::uint32_t cp) {
  return cp >= kFirstPrintable && cp != kDel && !(cp >= kC1First && cp <= kC1Last) &&
         !(cp >= kSurrogateFirst && cp <= kSurrogateLast) &&
         !(cp >= kPrivateUseFirst && cp <= kPrivateUseLast) && cp <= kMaxCodePoint;
}

// A key of the extended forms as the legacy bytes would give it.
std::optional<Event> extendedKey(std::uint32_t code, std::uint32_t shifted, std::uint8_t modifier) {
  switch (code) {
    case kKeyEsc:
    case kKeyEnter:
    case kKeyBackspace:
      return Event::keyPress(static_cast<std::uint16_t>(code), modifier);
    case kKeyTab:
      if ((modifier & kModShift) != 0) {
        return Event::keyPress(kKeyBackTab, without(modifier, kModShift));
      }
      return Event::keyPress(kKeyTab, modifier);
    default:
      break;
  }
  if ((modifier & kModCtrl) != 0 &&
      ((code >= kCtrlFoldsFirst && code <= kCtrlFoldsLast) || code == kCtrlSpace)) {
    // Shift is lost in the fold, as it is in the byte.
    return Event::keyPress(static_cast<std::uint16_t>(code & kControlBitsMask),
                           static_cast<std::uint8_t>(modifier & kModAlt));
  }
  if (!isKeyText(code)) {
    return std::nullopt;
  }
  if ((modifier & kModShift) != 0 && isKeyText(shifted)) {
    return Event::character(shifted, without(modifier, kModShift));
  }
  return Event::character(code, modifier);
}

// CSI code[:shifted[:base]] [; modifiers[:event]] [; text] u. The text
// field repeats what the code says, so it is not read.
std::optional<Event> extendedFormKey(const Params& params) {
  if (params.count == 0 || params.count > kMaxFields || params.fields[0].count > kMaxSubParams ||
      params.value(0) == 0) {
    return std::nullopt;
  }
  const std::optional<std::uint8_t> modifier = pressedModifier(params);
  if (!modifier) {
    return std::nullopt;
  }
  const Field& code = params.fields[0];
  return extendedKey(code.values[0], code.count > 1 ? code.values[1] : 0, *modifier);
}

// CSI [1;m] letter, CSI n [;m] ~, with an optional :event after m.
std::optional<Event> legacyKey(const Params& params, unsigned char final_byte) {
  if (params.count > 2 || (params.count > 0 && params.fields[0].count > 1)) {
    return std::nullopt;
  }
  const std::optional<std::uint8_t> modifier = pressedModifier(params);
  if (!modifier) {
    return std::nullopt;
  }
  if (final_byte == kTildeFinal) {
    const std::optional<std::uint16_t> key =
        params.count > 0 ? tildeKey(params.value(0)) : std::nullopt;
    return key ? std::optional(Event::keyPress(*key, *modifier)) : std::nullopt;
  }
  const std::optional<std::uint16_t> key = letterKey(final_byte);
  if (!key || params.value(0) > 1) {
    return std::nullopt;
  }
  return Event::keyPress(*key, *modifier);
}

// What a whole sequence means: a key, a notice, or nothing.
struct Meaning {
  std::optional<Event> event;
  Notice notice = Notice::kNone;
};

Meaning csiMeaning(const ScannedSequence& seq) {
  const std::optional<Params> params =
      seq.has_intermediates ? std::nullopt : parseParams(seq.params);
  if (!params) {
    return {};
  }
  if (params->marker == kReplyMarker) {
    switch (seq.final_byte) {
      case kExtendedKeyFinal:
        return {std::nullopt, Notice::kKeyboardFlags};
      case kDeviceAttributesFinal:
        return {std::nullopt, Notice::kDeviceAttributes};
      default:
        return {};
    }
  }
  if (params->marker != 0) {
    return {};
  }
  if (seq.final_byte == kExtendedKeyFinal) {
    return {extendedFormKey(*params)};
  }
  if (seq.final_byte == kTildeFinal && params->plain(1) && params->value(0) == kPasteBeginsNumber) {
    return {std::nullopt, Notice::kPasteBegins};
  }
  if (seq.final_byte == kTildeFinal && params->plain(kMaxFields) && params->count == kMaxFields &&
      params->value(0) == kModifyOtherKeysMarker) {
    return {extendedKey(params->value(2), 0, modifierFromParam(params->value(1)))};
  }
  return {legacyKey(*params, seq.final_byte)};
}

// SS3 letter, and the older SS3 m letter form of a modified key.
std::optional<Event> ss3Key(const ScannedSequence& seq) {
  const std::optional<Params> params = parseParams(seq.params);
  if (!params || params->marker != 0 || !params->plain(2)) {
    return std::nullopt;
  }
  if (params->count == 0) {
    if (seq.final_byte == kKeypadEnter) {
      return Event::keyPress(kKeyEnter);
    }
    if (seq.final_byte == kKeypadEquals) {
      return Event::character(U'=');
    }
    const auto keypad_index = static_cast<std::size_t>(seq.final_byte - kKeypadFirst);
    if (seq.final_byte >= kKeypadFirst && keypad_index < kKeypadChars.size()) {
      return Event::character(static_cast<char32_t>(kKeypadChars[keypad_index]));
    }
  }
  const std::optional<std::uint16_t> key = letterKey(seq.final_byte);
  if (!key || *key == kKeyBackTab) {
    return std::nullopt;
  }
  switch (params->count) {
    case 0:
      return Event::keyPress(*key);
    case 1:
      return Event::keyPress(*key, modifierFromParam(params->value(0)));
    default:
      if (params->value(0) > 1) {
        return std::nullopt;
      }
      return Event::keyPress(*key, modifierFromParam(params->value(1)));
  }
}

struct Step {
  DecodeResult result;  // consumed 0: wait for more input
  // The bytes stand alone: an ESC before them is a plain Esc, not Alt.
  bool refuses_alt = false;
  bool no_match = false;  // terminal keys only: fall back to the generic forms

  static Step emit(std::size_t consumed, Event event, bool refuses_alt = false) {
    Step s;
    s.result.consumed = consumed;
    s.result.event = event;
    s.refuses_alt = refuses_alt;
    return s;
  }
  static Step drop(std::size_t consumed) {
    Step s;
    s.result.consumed = consumed;
    return s;
  }
  // A paste or a reply is never typed with Alt: an ESC before it was Esc.
  static Step notice(std::size_t consumed, Notice notice) {
    Step s;
    s.result.consumed = consumed;
    s.result.notice = notice;
    s.refuses_alt = true;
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
  return Step::emit(kIntroducerLength, Event::character(introducer, kModAlt), true);
}

Step resolveScan(const ScannedSequence& seq, std::span<const unsigned char> bytes, bool at_end,
                 const Meaning& meaning) {
  switch (seq.status) {
    case ScanStatus::kComplete:
      if (meaning.event) {
        return Step::emit(seq.length, *meaning.event);
      }
      if (meaning.notice != Notice::kNone) {
        return Step::notice(seq.length, meaning.notice);
      }
      return Step::drop(seq.length);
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
                        Event::keyPress(static_cast<std::uint16_t>(kKeyF1 + (letter - 'A'))));
    }
    // ESC [ [ is a whole (unknown) sequence; the byte after it is fresh input.
    return Step::drop(kLinuxFunctionLength - 1);
  }
  const ScannedSequence seq = scanSequence(bytes, true);
  return resolveScan(seq, bytes, at_end,
                     seq.status == ScanStatus::kComplete ? csiMeaning(seq) : Meaning{});
}

Step decodeSs3(std::span<const unsigned char> bytes, bool at_end) {
  if (bytes.size() == kIntroducerLength) {
    return at_end ? altIntroducer(kSs3Introducer) : Step::wait();
  }
  const ScannedSequence seq = scanSequence(bytes, false);
  return resolveScan(seq, bytes, at_end,
                     seq.status == ScanStatus::kComplete ? Meaning{ss3Key(seq)} : Meaning{});
}

Step decodeText(std::span<const unsigned char> bytes, bool at_end) {
  const Utf8Decoded d = decodeUtf8(bytes.data(), bytes.size());
  switch (d.status) {
    case Utf8Status::kOk:
      return Step::emit(d.length, Event::character(d.cp));
    case Utf8Status::kIncomplete:
      if (!at_end) {
        return Step::wait();
      }
      break;
    case Utf8Status::kInvalid:
      break;
  }
  return Step::emit(1, Event::character(kReplacementChar), true);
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
                    Event::keyPress(longest->key, longest->modifier & kModifierMask));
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
      return Step::emit(1, Event::keyPress(b0));
    }
    if (b0 < kFirstNonAscii) {
      return Step::emit(1, Event::character(b0));
    }
    return decodeText(bytes, at_end);
  }

  if (bytes.size() == 1) {
    return at_end ? Step::emit(1, Event::keyPress(kKeyEsc)) : Step::wait();
  }
  if (bytes[1] == kCsiIntroducer) {
    return decodeCsi(bytes, at_end);
  }
  if (bytes[1] == kSs3Introducer) {
    return decodeSs3(bytes, at_end);
  }
  if (!alt_prefix_allowed) {
    return Step::emit(1, Event::keyPress(kKeyEsc));
  }
  // ESC before a key is how terminals send Alt with it.
  Step inner = decodeStep(terminal, bytes.subspan(1), at_end, false);
  if (inner.result.consumed == 0) {
    return inner;
  }
  if (inner.refuses_alt) {
    return Step::emit(1, Event::keyPress(kKeyEsc));
  }
  inner.result.consumed += 1;
  if (inner.result.event) {
    inner.result.event->modifier |= kModAlt;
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

PasteScan scanPaste(std::span<const unsigned char> bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const std::size_t end = text.find(kPasteEnd);
  if (end != std::string_view::npos) {
    return {end + kPasteEnd.size(), true};
  }
  for (std::size_t keep = std::min(text.size(), kPasteEnd.size() - 1); keep > 0; --keep) {
    if (kPasteEnd.starts_with(text.substr(text.size() - keep))) {
      return {text.size() - keep, false};
    }
  }
  return {text.size(), false};
}

}  // namespace term
