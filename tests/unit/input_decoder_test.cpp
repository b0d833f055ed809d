/*
 * Feeds byte sequences to the decoder and checks which events come out, how many bytes are used up
 * and when it asks for more. Table rows go through expectSingleSequence, which decodes one whole
 * key and every shorter prefix of it, and expectStreamAtEverySplit, which replays the bytes whole
 * and cut in two at each position. The replay is decodeStream, which plays the caller: it keeps
 * the unread bytes, decodes until the decoder consumes 0, then decodes with at_end set. Notices
 * are turned into events by outcome, so one list can hold both in order.
 */
#include "term/pure/input_decoder.h"

#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "term/event.h"
#include "term/utf8.h"
#include "tests/support/event_printer.h"

namespace {

using namespace std::string_literals;
using term::DecodeResult;
using term::Event;
using term::InputDecoder;
using term::KeyString;
using term::Notice;

// Bits that combine with |. The sequences carry them plus one: in "\x1B[1;8D", 8 - 1 = 7 is all
// three, and in "\x1B[1;10A", 10 - 1 = 9 is shift and a meta bit that is masked off, leaving
// shift.
constexpr std::uint8_t kShift = term::kModShift;
constexpr std::uint8_t kAlt = term::kModAlt;
constexpr std::uint8_t kCtrl = term::kModCtrl;
// Expected once for each byte that can't be decoded, not once for each broken character: the
// cut-off "\xE2\x82" gives two. It stands above the tables because objects at namespace scope are
// initialized in the order they are written.
const Event kFffd = Event::character(term::kReplacementChar);

// A view into the string, not a copy, so it must not be used after the string changes or ends. The
// loops below make a new one after each erase.
std::span<const unsigned char> asBytes(const std::string& s) {
  return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

// A notice shows in the tables as an event of a kind no decoder makes.
constexpr std::uint8_t kNoticeKind = 0xFF;
// The notice's number travels in the key field, so two different notices compare unequal.
Event noticed(Notice n) {
  return Event{.kind = kNoticeKind, .key = static_cast<std::uint16_t>(n)};
}

// Empty when the bytes were consumed but gave neither a key nor a notice, which is how a dropped
// sequence shows. Callers must still remove the consumed bytes then.
std::optional<Event> outcome(const DecodeResult& r) {
  if (r.notice != Notice::kNone) {
    EXPECT_FALSE(r.event) << "a key and a notice at once";
    return noticed(r.notice);
  }
  return r.event;
}

// Decodes what is buffered as a caller would before more input arrives: until
// the decoder asks to wait. Returns the bytes not yet consumed.
std::string decodeAvailable(const InputDecoder& decoder, std::string buffered,
                            std::vector<Event>& events) {
  // For "a\x1B[" the first round takes the letter, the second consumes 0, and "\x1B[" is returned
  // to wait for its next byte.
  while (!buffered.empty()) {
    const DecodeResult r = decoder.decode(asBytes(buffered), false);
    if (r.consumed == 0) {
      break;
    }
    // erase quietly stops at the end of the string, so without this check a count that is too
    // large would go unnoticed.
    EXPECT_LE(r.consumed, buffered.size());
    if (const std::optional<Event> e = outcome(r)) {
      events.push_back(*e);
    }
    buffered.erase(0, r.consumed);
  }
  return buffered;
}

// The whole input as one stream: wait for more, and when none comes, resolve
// with at_end.
std::vector<Event> decodeStream(const InputDecoder& decoder, const std::string& input,
                                std::size_t split = std::string::npos) {
  std::vector<Event> events;
  // With the default split, substr takes the whole input and the step below is skipped.
  std::string buffered = input.substr(0, split);
  if (split != std::string::npos) {
    // The first part is decoded before the rest is known, and the rest is joined to what was left
    // over. With "\x1B[A" split at 2, "\x1B[" waits and the loop then sees all three bytes. Events
    // already given for the first part stay in the list and can't be taken back.
    buffered = decodeAvailable(decoder, buffered, events) + input.substr(split);
  }
  while (!buffered.empty()) {
    // Each round goes back to decoding without at_end, because resolving one piece may free bytes
    // that decode by themselves. For "\x1B\x1B[" the result is Esc, then '[' with alt.
    buffered = decodeAvailable(decoder, buffered, events);
    if (buffered.empty()) {
      break;
    }
    // Reached only with bytes the decoder chose to wait on. With at_end set it must settle them,
    // as a key or by dropping them.
    const DecodeResult r = decoder.decode(asBytes(buffered), true);
    // Consuming nothing here would repeat the loop forever, so it counts as a failure and ends the
    // replay.
    if (r.consumed == 0 || r.consumed > buffered.size()) {
      ADD_FAILURE() << "at_end consumed " << r.consumed << " of " << buffered.size();
      break;
    }
    if (const std::optional<Event> e = outcome(r)) {
      events.push_back(*e);
    }
    buffered.erase(0, r.consumed);
  }
  return events;
}

// One table row, used both for single keys and for longer streams. The name only labels failures.
struct Case {
  const char* name;
  // A std::string, since input may hold a zero byte: the "nul" row builds its one byte with the s
  // suffix, where a plain C string would look empty.
  std::string bytes;
  // In the order they must arrive. An empty list means that the bytes are used up without any
  // event.
  std::vector<Event> events;
};

// Each decodes as one event from the whole input, without waiting for more.
const std::vector<Case> kSingleSequences = {
    {"ascii", "a", {Event::character('a')}},
    {"two-byte utf8", "\xC3\xA9", {Event::character(0xE9)}},
    {"three-byte utf8", "\xE2\x82\xAC", {Event::character(0x20AC)}},
    {"four-byte utf8", "\xF0\x9F\x98\x80", {Event::character(0x1F600)}},
    {"nul", "\0"s, {Event::keyPress(0)}},
    {"ctrl-c", "\x03", {Event::keyPress(term::kKeyCtrlC)}},
    {"tab", "\t", {Event::keyPress(term::kKeyTab)}},
    {"enter", "\r", {Event::keyPress(term::kKeyEnter)}},
    {"del", "\x7F", {Event::keyPress(term::kKeyBackspace)}},
    {"csi up", "\x1B[A", {Event::keyPress(term::kKeyUp)}},
    {"csi down", "\x1B[B", {Event::keyPress(term::kKeyDown)}},
    {"csi right", "\x1B[C", {Event::keyPress(term::kKeyRight)}},
    {"csi left", "\x1B[D", {Event::keyPress(term::kKeyLeft)}},
    {"csi home", "\x1B[H", {Event::keyPress(term::kKeyHome)}},
    {"csi end", "\x1B[F", {Event::keyPress(term::kKeyEnd)}},
    {"ss3 up", "\x1BOA", {Event::keyPress(term::kKeyUp)}},
    {"ss3 left", "\x1BOD", {Event::keyPress(term::kKeyLeft)}},
    {"ss3 home", "\x1BOH", {Event::keyPress(term::kKeyHome)}},
    {"ss3 end", "\x1BOF", {Event::keyPress(term::kKeyEnd)}},
    {"ss3 f1", "\x1BOP", {Event::keyPress(term::kKeyF1)}},
    {"ss3 f4", "\x1BOS", {Event::keyPress(term::kKeyF1 + 3)}},
    {"ss3 keypad enter", "\x1BOM", {Event::keyPress(term::kKeyEnter)}},
    {"ss3 keypad star", "\x1BOj", {Event::character('*')}},
    {"ss3 keypad 9", "\x1BOy", {Event::character('9')}},
    {"tilde 1 home", "\x1B[1~", {Event::keyPress(term::kKeyHome)}},
    {"tilde 2 insert", "\x1B[2~", {Event::keyPress(term::kKeyInsert)}},
    {"tilde 3 delete", "\x1B[3~", {Event::keyPress(term::kKeyDelete)}},
    {"tilde 4 end", "\x1B[4~", {Event::keyPress(term::kKeyEnd)}},
    {"tilde 5 page up", "\x1B[5~", {Event::keyPress(term::kKeyPageUp)}},
    {"tilde 6 page down", "\x1B[6~", {Event::keyPress(term::kKeyPageDown)}},
    {"tilde 7 home", "\x1B[7~", {Event::keyPress(term::kKeyHome)}},
    {"tilde 8 end", "\x1B[8~", {Event::keyPress(term::kKeyEnd)}},
    {"tilde 11 f1", "\x1B[11~", {Event::keyPress(term::kKeyF1)}},
    {"tilde 15 f5", "\x1B[15~", {Event::keyPress(term::kKeyF1 + 4)}},
    {"tilde 17 f6", "\x1B[17~", {Event::keyPress(term::kKeyF1 + 5)}},
    {"tilde 21 f10", "\x1B[21~", {Event::keyPress(term::kKeyF1 + 9)}},
    {"tilde 23 f11", "\x1B[23~", {Event::keyPress(term::kKeyF1 + 10)}},
    {"tilde 24 f12", "\x1B[24~", {Event::keyPress(term::kKeyF12)}},
    {"linux f1", "\x1B[[A", {Event::keyPress(term::kKeyF1)}},
    {"linux f5", "\x1B[[E", {Event::keyPress(term::kKeyF1 + 4)}},
    {"back tab", "\x1B[Z", {Event::keyPress(term::kKeyBackTab)}},
    {"shift up", "\x1B[1;2A", {Event::keyPress(term::kKeyUp, kShift)}},
    {"alt down", "\x1B[1;3B", {Event::keyPress(term::kKeyDown, kAlt)}},
    {"ctrl right", "\x1B[1;5C", {Event::keyPress(term::kKeyRight, kCtrl)}},
    {"all three left", "\x1B[1;8D", {Event::keyPress(term::kKeyLeft, kShift | kAlt | kCtrl)}},
    {"ctrl end", "\x1B[1;5F", {Event::keyPress(term::kKeyEnd, kCtrl)}},
    {"empty first param", "\x1B[;5A", {Event::keyPress(term::kKeyUp, kCtrl)}},
    {"meta bit masked", "\x1B[1;9A", {Event::keyPress(term::kKeyUp)}},
    {"meta and shift", "\x1B[1;10A", {Event::keyPress(term::kKeyUp, kShift)}},
    {"shift f1", "\x1B[1;2P", {Event::keyPress(term::kKeyF1, kShift)}},
    {"ctrl f4", "\x1B[1;5S", {Event::keyPress(term::kKeyF1 + 3, kCtrl)}},
    {"ctrl delete", "\x1B[3;5~", {Event::keyPress(term::kKeyDelete, kCtrl)}},
    {"ctrl shift f12", "\x1B[24;6~", {Event::keyPress(term::kKeyF12, kShift | kCtrl)}},
    {"old ss3 modifier", "\x1BO5A", {Event::keyPress(term::kKeyUp, kCtrl)}},
    {"alt letter",
     "\x1B"
     "a",
     {Event::character('a', kAlt)}},
    {"alt utf8", "\x1B\xC3\xA9", {Event::character(0xE9, kAlt)}},
    {"alt ctrl-c", "\x1B\x03", {Event::keyPress(term::kKeyCtrlC, kAlt)}},
    {"alt backspace", "\x1B\x7F", {Event::keyPress(term::kKeyBackspace, kAlt)}},
    {"alt csi up", "\x1B\x1B[A", {Event::keyPress(term::kKeyUp, kAlt)}},
    {"alt ss3 up", "\x1B\x1BOA", {Event::keyPress(term::kKeyUp, kAlt)}},
    {"alt ctrl up", "\x1B\x1B[1;5A", {Event::keyPress(term::kKeyUp, kAlt | kCtrl)}},
    {"alt delete", "\x1B\x1B[3~", {Event::keyPress(term::kKeyDelete, kAlt)}},
};

// Input that is garbage, cut short, or only resolved once no more comes.
const std::vector<Case> kStreams = {
    {"lone esc", "\x1B", {Event::keyPress(term::kKeyEsc)}},
    {"esc esc", "\x1B\x1B", {Event::keyPress(term::kKeyEsc, kAlt)}},
    {"esc [ alone", "\x1B[", {Event::character('[', kAlt)}},
    {"esc O alone", "\x1BO", {Event::character('O', kAlt)}},
    {"partial csi dropped", "\x1B[1;5", {}},
    {"partial linux key dropped", "\x1B[[", {}},
    {"partial ss3 dropped", "\x1BO5", {}},
    {"alt esc before a letter",
     "\x1B\x1B"
     "a",
     {Event::keyPress(term::kKeyEsc, kAlt), Event::character('a')}},
    {"esc then esc [", "\x1B\x1B[", {Event::keyPress(term::kKeyEsc), Event::character('[', kAlt)}},
    {"esc then partial utf8", "\x1B\xE2\x82", {Event::keyPress(term::kKeyEsc), kFffd, kFffd}},
    {"partial utf8", "\xE2\x82", {kFffd, kFffd}},
    {"invalid byte between letters",
     "A\xFF"
     "B",
     {Event::character('A'), kFffd, Event::character('B')}},
    {"utf8 cut by a letter", "\xE2\x94x", {kFffd, kFffd, Event::character('x')}},
    {"stray continuation", "\x80\xBF", {kFffd, kFffd}},
    {"overlong", "\xC0\xAF", {kFffd, kFffd}},
    {"surrogate", "\xED\xA0\x80", {kFffd, kFffd, kFffd}},
    {"above max", "\xF4\x90\x80\x80", {kFffd, kFffd, kFffd, kFffd}},
    {"esc before invalid byte", "\x1B\xFF", {Event::keyPress(term::kKeyEsc), kFffd}},
    {"unknown tilde", "\x1B[99~x", {Event::character('x')}},
    {"unknown final", "\x1B[1;5Xy", {Event::character('y')}},
    {"three params", "\x1B[1;5;2A", {}},
    {"cursor report", "\x1B[12;40R", {}},
    {"sgr mouse report", "\x1B[<0;10;20Mz", {Event::character('z')}},
    {"intermediate", "\x1B[1 q", {}},
    {"param after intermediate", "\x1B[1 5A", {}},
    {"ss3 back tab", "\x1BOZ", {}},
    {"unknown ss3", "\x1BOz", {}},
    {"linux with other letter", "\x1B[[Z", {Event::character('Z')}},
    {"control byte ends csi", "\x1B[1\x01", {Event::keyPress(1)}},
    {"esc ends csi", "\x1B[1;\x1B[A", {Event::keyPress(term::kKeyUp)}},
    {"control byte after esc [", "\x1B[\x01", {Event::character('[', kAlt), Event::keyPress(1)}},
    {"utf8 after esc O", "\x1BO\xC3\xA9", {Event::character('O', kAlt), Event::character(0xE9)}},
    {"alt unknown sequence", "\x1B\x1B[99~", {}},
    {"text around keys",
     "hi\x1B[A\xC3\xA9\x1B[1;5D!",
     {Event::character('h'), Event::character('i'), Event::keyPress(term::kKeyUp),
      Event::character(0xE9), Event::keyPress(term::kKeyLeft, kCtrl), Event::character('!')}},
};

// Needs a row whose bytes make exactly one event or notice. Rows that drop input, or that need
// at_end to resolve, belong in expectStreamAtEverySplit alone.
void expectSingleSequence(const InputDecoder& decoder, const Case& c) {
  SCOPED_TRACE(c.name);
  // Must be an ASSERT: it leaves the function before events[0] is read from an empty list.
  ASSERT_EQ(c.events.size(), 1u);
  // Takes the proper prefixes only. For "\x1B[1;5C" these are 1 to 5 bytes long, and each must
  // wait; deciding early would turn the start of a key into a different one. A one-byte key has
  // none, so the loop doesn't run.
  for (std::size_t n = 1; n < c.bytes.size(); ++n) {
    EXPECT_EQ(decoder.decode(asBytes(c.bytes).first(n), false).consumed, 0u) << "prefix " << n;
  }
  // at_end is false here, so the last byte by itself must complete the key.
  const DecodeResult r = decoder.decode(asBytes(c.bytes), false);
  EXPECT_EQ(r.consumed, c.bytes.size());
  EXPECT_EQ(outcome(r), c.events[0]);
}

// Input arrives in pieces of any size, so the events must not depend on where a read happened to
// stop.
void expectStreamAtEverySplit(const InputDecoder& decoder, const Case& c) {
  SCOPED_TRACE(c.name);
  EXPECT_EQ(decodeStream(decoder, c.bytes), c.events);
  // Starts at 1 and stops before the full length, so both parts hold at least one byte. "\x1B[A"
  // is cut at 1 and at 2.
  for (std::size_t split = 1; split < c.bytes.size(); ++split) {
    EXPECT_EQ(decodeStream(decoder, c.bytes, split), c.events) << "split at " << split;
  }
}

// The tilde numbers have gaps that a change to the mapping must keep: 15 is F5 but 17 is F6, and
// 21 is F10 but 23 is F11. That is why 17 expects kKeyF1 + 5 and 23 expects kKeyF1 + 10.
TEST(InputDecoder, DecodesEachKeyFormWholeAndWaitsOnEveryPrefix) {
  const InputDecoder decoder;
  for (const Case& c : kSingleSequences) {
    expectSingleSequence(decoder, c);
    expectStreamAtEverySplit(decoder, c);
  }
}

// How far a sequence got decides its fate when input ends: "\x1B[" alone becomes '[' with alt,
// while "\x1B[1;5" has parameters and is dropped. A new ESC also ends an unfinished sequence:
// "\x1B[1;\x1B[A" gives just Up.
TEST(InputDecoder, ResolvesGarbageAndTruncatedInputTheSameAtEverySplit) {
  const InputDecoder decoder;
  for (const Case& c : kStreams) {
    expectStreamAtEverySplit(decoder, c);
  }
}

// Terminals speaking the extended keyboard protocol, and xterm with
// modifyOtherKeys, send these whether or not the program asked. Each is a
// whole key at once: no wait, unlike a bare ESC.
const std::vector<Case> kExtendedForms = {
    {"ctrl-c", "\x1B[99;5u", {Event::keyPress(term::kKeyCtrlC)}},
    {"ctrl-z", "\x1B[122;5u", {Event::keyPress(term::kKeyCtrlZ)}},
    {"ctrl-l", "\x1B[108;5u", {Event::keyPress(term::kKeyCtrlL)}},
    {"esc", "\x1B[27u", {Event::keyPress(term::kKeyEsc)}},
    {"esc no modifier", "\x1B[27;1u", {Event::keyPress(term::kKeyEsc)}},
    {"ctrl esc", "\x1B[27;5u", {Event::keyPress(term::kKeyEsc, kCtrl)}},
    {"enter", "\x1B[13u", {Event::keyPress(term::kKeyEnter)}},
    {"shift enter", "\x1B[13;2u", {Event::keyPress(term::kKeyEnter, kShift)}},
    {"tab", "\x1B[9u", {Event::keyPress(term::kKeyTab)}},
    {"shift tab is back tab", "\x1B[9;2u", {Event::keyPress(term::kKeyBackTab)}},
    {"backspace", "\x1B[127u", {Event::keyPress(term::kKeyBackspace)}},
    {"ctrl shift c", "\x1B[99;6u", {Event::keyPress(term::kKeyCtrlC)}},
    {"ctrl alt c", "\x1B[99;7u", {Event::keyPress(term::kKeyCtrlC, kAlt)}},
    {"ctrl c with caps lock", "\x1B[99;69u", {Event::keyPress(term::kKeyCtrlC)}},
    {"ctrl c press", "\x1B[99;5:1u", {Event::keyPress(term::kKeyCtrlC)}},
    {"ctrl c repeat", "\x1B[99;5:2u", {Event::keyPress(term::kKeyCtrlC)}},
    {"ctrl space", "\x1B[32;5u", {Event::keyPress(0)}},
    {"ctrl [ is esc", "\x1B[91;5u", {Event::keyPress(term::kKeyEsc)}},
    {"ctrl digit", "\x1B[49;5u", {Event::character('1', kCtrl)}},
    {"letter", "\x1B[97u", {Event::character('a')}},
    {"alt letter", "\x1B[97;3u", {Event::character('a', kAlt)}},
    {"shift with shifted key", "\x1B[97:65;2u", {Event::character('A')}},
    {"shift without shifted key", "\x1B[97;2u", {Event::character('a', kShift)}},
    {"all three fields", "\x1B[97:65:97;2;65u", {Event::character('A')}},
    {"text field", "\x1B[97;1;97u", {Event::character('a')}},
    {"non-ascii", "\x1B[233u", {Event::character(0xE9)}},
    {"alt before", "\x1B\x1B[99;5u", {Event::keyPress(term::kKeyCtrlC, kAlt)}},
    {"other keys ctrl-c", "\x1B[27;5;99~", {Event::keyPress(term::kKeyCtrlC)}},
    {"other keys ctrl-z", "\x1B[27;5;122~", {Event::keyPress(term::kKeyCtrlZ)}},
    {"other keys ctrl shift c", "\x1B[27;6;67~", {Event::keyPress(term::kKeyCtrlC)}},
    {"other keys shift enter", "\x1B[27;2;13~", {Event::keyPress(term::kKeyEnter, kShift)}},
    {"other keys alt letter", "\x1B[27;3;97~", {Event::character('a', kAlt)}},
    {"legacy arrow with press type", "\x1B[1;5:1A", {Event::keyPress(term::kKeyUp, kCtrl)}},
    {"legacy tilde with repeat type", "\x1B[3;5:2~", {Event::keyPress(term::kKeyDelete, kCtrl)}},
};

// Dropped whole: the 'x' after each shows that none of it leaks.
const std::vector<Case> kDroppedExtendedForms = {
    {"release", "\x1B[99;5:3ux", {Event::character('x')}},
    {"legacy release", "\x1B[1;5:3Ax", {Event::character('x')}},
    {"unknown event type", "\x1B[99;5:4ux", {Event::character('x')}},
    {"functional key in private use", "\x1B[57441ux", {Event::character('x')}},
    {"code 0", "\x1B[0ux", {Event::character('x')}},
    {"no code", "\x1B[ux", {Event::character('x')}},
    {"modifiers only", "\x1B[;5ux", {Event::character('x')}},
    {"four fields", "\x1B[99;5;99;1ux", {Event::character('x')}},
    {"four code sub-parameters", "\x1B[97:65:97:1ux", {Event::character('x')}},
    {"three modifier sub-parameters", "\x1B[99;5:1:1ux", {Event::character('x')}},
    {"c1 control", "\x1B[150ux", {Event::character('x')}},
    {"surrogate", "\x1B[55296ux", {Event::character('x')}},
    {"above the last code point", "\x1B[1114112ux", {Event::character('x')}},
    {"huge number", "\x1B[99999999999ux", {Event::character('x')}},
    {"control code", "\x1B[1ux", {Event::character('x')}},
    {"push, as a program sends it", "\x1B[>1ux", {Event::character('x')}},
    {"pop, as a program sends it", "\x1B[<ux", {Event::character('x')}},
    {"other keys without a code", "\x1B[27;5~x", {Event::character('x')}},
    {"other keys sub-parameter", "\x1B[27;5:1;99~x", {Event::character('x')}},
    {"legacy sub-parameter on the number", "\x1B[3:1~x", {Event::character('x')}},
    {"cut short", "\x1B[99;5", {}},
};

// The modifier field is again one more than its bits. In "\x1B[99;69u", 69 - 1 = 68 is 64 for caps
// lock plus 4 for ctrl, and the result is plain Ctrl-C. In "\x1B[97:65;2u" the shifted code 65 is
// used, so 'A' comes without the shift bit. After a colon, 1 is a press and 2 a repeat, which both
// count as the key, while 3 is a release and is dropped.
TEST(InputDecoder, ExtendedKeyFormsGiveTheLegacyKeysWholeAndWaitOnEveryPrefix) {
  const InputDecoder decoder;
  for (const Case& c : kExtendedForms) {
    expectSingleSequence(decoder, c);
    expectStreamAtEverySplit(decoder, c);
  }
  // Only the stream check fits these rows, since the sequence itself gives no event and the single
  // check expects one.
  for (const Case& c : kDroppedExtendedForms) {
    expectStreamAtEverySplit(decoder, c);
  }
}

// The replies to the takeover's queries, early or late, are never keys.
TEST(InputDecoder, RepliesAndThePasteStartAreNoticesNeverKeys) {
  const InputDecoder decoder;
  // Expected notices are built by the same function that outcome uses, so they compare equal to
  // what the decoder reports.
  const Event flags = noticed(Notice::kKeyboardFlags);
  const Event attributes = noticed(Notice::kDeviceAttributes);
  const Event paste = noticed(Notice::kPasteBegins);
  const std::vector<Case> single = {
      {"keyboard flags", "\x1B[?1u", {flags}},
      {"keyboard flags zero", "\x1B[?0u", {flags}},
      {"device attributes", "\x1B[?62;22c", {attributes}},
      {"device attributes short", "\x1B[?1;2c", {attributes}},
      {"paste begins", "\x1B[200~", {paste}},
  };
  // A reply has to satisfy the same rules as a key: one outcome, all bytes consumed, and a wait on
  // every prefix. "\x1B[20" must not be settled before it is known to be the paste start.
  for (const Case& c : single) {
    expectSingleSequence(decoder, c);
    expectStreamAtEverySplit(decoder, c);
  }
  const std::vector<Case> streams = {
      {"both replies among keys",
       "a\x1B[?1u\x1B[?64;1;2;6;22cb",
       {Event::character('a'), flags, attributes, Event::character('b')}},
      {"an esc before a reply stays esc", "\x1B\x1B[?1u", {Event::keyPress(term::kKeyEsc), flags}},
      {"an esc before a paste stays esc", "\x1B\x1B[200~", {Event::keyPress(term::kKeyEsc), paste}},
      {"other private replies dropped", "\x1B[?1;2xz", {Event::character('z')}},
      {"paste end alone dropped", "\x1B[201~z", {Event::character('z')}},
      {"paste start with modifiers dropped", "\x1B[200;5~z", {Event::character('z')}},
  };
  // An ESC before a key adds alt, as "\x1B\x1B[A" is Up with alt, but before a reply it has to
  // come out as a key of its own. "\x1B\x1B[?1u" therefore gives two outcomes, Esc and then the
  // notice.
  for (const Case& c : streams) {
    expectStreamAtEverySplit(decoder, c);
  }
}

// The end marker, "\x1B[201~", is six bytes. Bytes are kept back only at the end of the input, and
// only while they still match the start of the marker.
TEST(PasteScan, SkipsTheTextUpToTheEndMarkerAndKeepsOnlyWhatCouldStartIt) {
  struct PasteCase {
    const char* name;
    std::string bytes;
    // Counts the pasted text and, when found, the marker too: "ab\x1B[201~cd" gives 2 + 6 = 8 and
    // leaves "cd" for normal decoding.
    std::size_t consumed;
    bool ended;
  };
  const PasteCase cases[] = {
      {"ended", "ab\x1B[201~cd", 8, true},
      {"keys inside are text", "\x1B\x03\x1A\x1B[A\x1B[201~", 12, true},
      {"a nested start is text", "\x1B[200~x\x1B[201~", 13, true},
      {"text only", "abc", 3, false},
      {"empty", "", 0, false},
      {"marker cut after esc", "abc\x1B", 3, false},
      {"marker cut before its last byte", "abc\x1B[201", 3, false},
      {"not the marker after all", "abc\x1B[202", 8, false},
      {"an esc that is not the marker's", "a\x1B[20x\x1B", 6, false},
  };
  for (const PasteCase& c : cases) {
    SCOPED_TRACE(c.name);
    // For "abc\x1B[201" the result is 3, keeping five bytes that may yet become the marker. In
    // "abc\x1B[202" the last byte rules that out, so all 8 are text. "a\x1B[20x\x1B" gives 6: the
    // failed match is text and the final ESC is kept.
    const term::PasteScan scan = term::scanPaste(asBytes(c.bytes));
    EXPECT_EQ(scan.consumed, c.consumed);
    EXPECT_EQ(scan.ended, c.ended);
  }
}

TEST(InputDecoder, CapsAnUnterminatedSequenceWithoutWaitingForever) {
  const InputDecoder decoder;
  // Two bytes of introducer and 61 digits make 63, the longest unfinished sequence that still
  // waits.
  const std::string just_under = "\x1B[" + std::string(61, '1');
  EXPECT_EQ(decoder.decode(asBytes(just_under), false).consumed, 0u);

  // The 64th byte reaches the cap. All 64 are consumed with no event, so the digits don't turn up
  // as typed text.
  const std::string at_cap = just_under + "1";
  const DecodeResult r = decoder.decode(asBytes(at_cap), false);
  EXPECT_EQ(r.consumed, at_cap.size());
  EXPECT_FALSE(r.event);

  // Also 64 bytes, but the last one is a final letter. It must be consumed along with the rest and
  // not be left behind as an 'A'.
  const std::string terminated_at_cap = just_under + "A";
  EXPECT_EQ(decoder.decode(asBytes(terminated_at_cap), false).consumed, at_cap.size());
}

// The entry's key strings win over the generic forms, which still decode the rest.
TEST(InputDecoder, TriesTerminalKeyStringsFirst) {
  // Each entry is the byte string, the key and its modifiers.
  const InputDecoder decoder({
      {"\x1B[A", term::kKeyDown, 0},  // deliberately unlike the generic meaning
      {"\x1B[11^", term::kKeyF1, kCtrl},
      {"\x08", term::kKeyBackspace, 0},
      {"\x1Bxy", term::kKeyF12, 0},
      {"", term::kKeyF1, 0},
  });
  // An ESC before a key string adds alt to the entry's own modifiers, so "\x1B\x1B[11^" expects
  // both ctrl and alt. The entry "\x1Bxy" makes "\x1Bx" wait, though without it those two bytes
  // would already be 'x' with alt.
  const std::vector<Case> single = {
      {"overrides generic", "\x1B[A", {Event::keyPress(term::kKeyDown)}},
      {"not a generic form", "\x1B[11^", {Event::keyPress(term::kKeyF1, kCtrl)}},
      {"with alt", "\x1B\x1B[11^", {Event::keyPress(term::kKeyF1, kCtrl | kAlt)}},
      {"control byte", "\x08", {Event::keyPress(term::kKeyBackspace)}},
      {"waits on its prefix", "\x1Bxy", {Event::keyPress(term::kKeyF12)}},
      {"generic still works", "\x1B[B", {Event::keyPress(term::kKeyDown)}},
      {"text", "z", {Event::character('z')}},
  };
  for (const Case& c : single) {
    expectSingleSequence(decoder, c);
    expectStreamAtEverySplit(decoder, c);
  }
  // A prefix of a key string that goes no further is decoded the generic way.
  expectStreamAtEverySplit(decoder, {"prefix only", "\x1Bx", {Event::character('x', kAlt)}});
  // The 'z' rules out "\x1Bxy", so the first two bytes fall back to 'x' with alt and 'z' is
  // decoded separately. No byte may be lost when a match fails.
  expectStreamAtEverySplit(
      decoder,
      {"prefix then other", "\x1Bxz", {Event::character('x', kAlt), Event::character('z')}});
}

// Some terminfo entries give Down as ^Z alone or start function keys with
// ^C. The exit keys still decode as themselves, without waiting.
TEST(InputDecoder, KeyStringsNeverTakeCtrlCCtrlZOrEsc) {
  // Taken at their word, these entries would turn Ctrl-Z into Down and Esc into F12, and would
  // make Ctrl-C wait for a '['. The last one begins with ESC but is longer, so it still applies
  // and gives Down where the generic form gives Up.
  const InputDecoder decoder({
      {"\x1A", term::kKeyDown, 0},
      {"\x03[", term::kKeyF1, 0},
      {"\x1B", term::kKeyF12, 0},
      {"\x1BOA", term::kKeyDown, 0},
  });
  const std::vector<Case> single = {
      {"ctrl-z", "\x1A", {Event::keyPress(term::kKeyCtrlZ)}},
      {"ctrl-c", "\x03", {Event::keyPress(term::kKeyCtrlC)}},
      {"other key strings still count", "\x1BOA", {Event::keyPress(term::kKeyDown)}},
  };
  // The single check decodes without at_end, so it proves that "\x03" is consumed at once even
  // though a longer key string begins with it.
  for (const Case& c : single) {
    expectSingleSequence(decoder, c);
    expectStreamAtEverySplit(decoder, c);
  }
  // The bytes match an entry in full, yet they must come out as two separate keys.
  expectStreamAtEverySplit(
      decoder,
      {"ctrl-c then text", "\x03[", {Event::keyPress(term::kKeyCtrlC), Event::character('[')}});
  // Checked as a stream only: a bare ESC may be the start of a longer sequence, so it waits until
  // at_end and would fail the single check.
  expectStreamAtEverySplit(decoder, {"esc", "\x1B", {Event::keyPress(term::kKeyEsc)}});
}

TEST(InputDecoder, EmptyInputConsumesNothing) {
  const InputDecoder decoder;
  // This is the one case here where consuming 0 with at_end set is right. With bytes in the
  // buffer, decodeStream reports it as a failure.
  EXPECT_EQ(decoder.decode({}, true).consumed, 0u);
}

}  // namespace
