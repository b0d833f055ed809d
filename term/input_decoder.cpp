#include "term/input_decoder.h"

#include <utility>

namespace term {

InputDecoder::InputDecoder(std::vector<KeyString> terminal_keys)
    : terminal_keys_(std::move(terminal_keys)) {}

DecodeResult InputDecoder::decode(std::span<const unsigned char> bytes, bool at_end) const {
  (void)at_end;
  DecodeResult r;
  r.consumed = bytes.empty() ? 0 : 1;
  r.has_event = r.consumed == 1;
  r.event.key = r.has_event ? bytes[0] : 0;
  return r;
}

}  // namespace term
