// Decodes arbitrary input as a stream, whole and split in two, as the reader
// does: pastes are skipped to their end marker. Checks that every byte is
// consumed, every event is one the decoder can produce, a paste's kept tail
// stays shorter than the marker, and the split does not change what comes
// out.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "term/event.h"
#include "term/pure/input_decoder.h"
#include "term/utf8.h"

namespace {

// The first bytes choose where to split; the rest is the input.
constexpr std::size_t kSplitSelectorBytes = 2;
constexpr unsigned kByteBits = 8;
constexpr std::uint8_t kAllModifiers = term::kModShift | term::kModAlt | term::kModCtrl;
constexpr std::uint16_t kLastControlByte = 0x1F;
constexpr std::uint16_t kDelByte = 0x7F;
constexpr char32_t kFirstSurrogate = 0xD800;
constexpr char32_t kLastSurrogate = 0xDFFF;
// Longest tail of a paste kept while its end marker may be arriving.
constexpr std::size_t kMaxPasteTail = 5;
// Notices go into the event list as events of a kind no decoder makes.
constexpr std::uint8_t kNoticeKind = 0xFF;

// Some with the shapes terminfo entries have: the generic forms, forms the
// generic decoder does not know, a control byte, and one a prefix of another.
const std::vector<term::KeyString>& terminalKeys() {
  static const std::vector<term::KeyString> keys = {
      {"\x1BOA", term::kKeyUp, 0},
      {"\x1B[1;5A", term::kKeyUp, term::kModCtrl},
      {"\x1B[11^", term::kKeyF1, term::kModCtrl},
      {"\x1B[Oa", term::kKeyDown, term::kModCtrl},
      {"\x08", term::kKeyBackspace, 0},
      {"\x1B[2", term::kKeyInsert, 0},
      {"\x1B[2$", term::kKeyInsert, term::kModShift},
  };
  return keys;
}

void require(bool ok) {
  if (!ok) {
    std::abort();
  }
}

bool isTerminalKey(std::uint16_t key) {
  for (const term::KeyString& k : terminalKeys()) {
    if (k.key == key) {
      return true;
    }
  }
  return false;
}

void checkEvent(const term::Event& e, bool with_terminal_keys) {
  term::Event rest = e;
  rest.modifier = 0;
  rest.key = 0;
  rest.ch = 0;
  require(rest == term::Event{});  // a key event, nothing but these three set
  require((e.modifier & ~kAllModifiers) == 0);
  if (e.ch != 0) {
    require(e.key == 0);
    require(e.ch > kLastControlByte && e.ch != kDelByte);
    require(e.ch <= term::kMaxCodePoint);
    require(e.ch < kFirstSurrogate || e.ch > kLastSurrogate);
    return;
  }
  const bool control = e.key <= kLastControlByte || e.key == kDelByte;
  const bool special = (e.key >= term::kKeyUp && e.key <= term::kKeyBackTab) ||
                       (e.key >= term::kKeyF1 && e.key <= term::kKeyF12);
  require(control || special || (with_terminal_keys && isTerminalKey(e.key)));
}

class Stream {
 public:
  Stream(const term::InputDecoder& decoder, bool with_terminal_keys)
      : decoder_(decoder), with_terminal_keys_(with_terminal_keys) {}

  void append(std::span<const std::uint8_t> bytes) {
    buffered_.insert(buffered_.end(), bytes.begin(), bytes.end());
  }

  // Decodes until the decoder waits for more input.
  void decodeAvailable() {
    while (pos_ < buffered_.size()) {
      const std::span<const unsigned char> rest = std::span(buffered_).subspan(pos_);
      if (in_paste_) {
        const term::PasteScan scan = term::scanPaste(rest);
        require(scan.consumed <= rest.size());
        pos_ += scan.consumed;
        if (!scan.ended) {
          require(rest.size() - scan.consumed <= kMaxPasteTail);
          return;
        }
        in_paste_ = false;
        events_.push_back(term::Event::keyPress(term::kKeyPaste));
        continue;
      }
      const term::DecodeResult r = decoder_.decode(rest, false);
      if (r.consumed == 0) {
        return;
      }
      // A result without at_end must not hang on bytes still to come, so the
      // same bytes at the end of input mean the same.
      const term::DecodeResult final_r = decoder_.decode(rest, true);
      require(final_r.consumed == r.consumed && final_r.event == r.event &&
              final_r.notice == r.notice);
      take(r, rest.size());
    }
  }

  // No more input comes: resolve what is left; a paste never ended is
  // dropped, as the reader drops it at the hangup.
  void finish() {
    decodeAvailable();
    while (pos_ < buffered_.size()) {
      if (in_paste_) {
        pos_ = buffered_.size();
        return;
      }
      const std::span<const unsigned char> rest = std::span(buffered_).subspan(pos_);
      const term::DecodeResult r = decoder_.decode(rest, true);
      require(r.consumed >= 1);
      take(r, rest.size());
      decodeAvailable();
    }
  }

  const std::vector<term::Event>& events() const { return events_; }

 private:
  void take(const term::DecodeResult& r, std::size_t available) {
    require(r.consumed <= available);
    require(!r.event || r.notice == term::Notice::kNone);
    if (r.event) {
      checkEvent(*r.event, with_terminal_keys_);
      events_.push_back(*r.event);
    }
    if (r.notice != term::Notice::kNone) {
      events_.push_back(
          term::Event{.kind = kNoticeKind, .key = static_cast<std::uint16_t>(r.notice)});
    }
    in_paste_ = r.notice == term::Notice::kPasteBegins;
    pos_ += r.consumed;
  }

  const term::InputDecoder& decoder_;
  bool with_terminal_keys_;
  std::vector<unsigned char> buffered_;
  std::size_t pos_ = 0;
  bool in_paste_ = false;
  std::vector<term::Event> events_;
};

void checkDecoder(const term::InputDecoder& decoder, bool with_terminal_keys,
                  std::span<const std::uint8_t> input, std::size_t split) {
  Stream whole(decoder, with_terminal_keys);
  whole.append(input);
  whole.finish();

  Stream parts(decoder, with_terminal_keys);
  parts.append(input.first(split));
  parts.decodeAvailable();
  parts.append(input.subspan(split));
  parts.finish();

  require(whole.events() == parts.events());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kSplitSelectorBytes) {
    return 0;
  }
  const std::size_t selector = (static_cast<std::size_t>(data[0]) << kByteBits) | data[1];
  const std::span<const std::uint8_t> input(data + kSplitSelectorBytes, size - kSplitSelectorBytes);
  const std::size_t split = selector % (input.size() + 1);

  static const term::InputDecoder plain;
  static const term::InputDecoder with_keys(terminalKeys());
  checkDecoder(plain, false, input, split);
  checkDecoder(with_keys, true, input, split);
  return 0;
}
