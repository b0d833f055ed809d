#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "term/event.h"
#include "term/platform/capabilities.h"
#include "term/pure/input_decoder.h"

namespace testsupport {

// The key a whole sequence decodes to with the type's key strings; none when
// it decodes to less, more, or a character rather than a key.
inline std::optional<std::uint16_t> decodedKey(const term::Capabilities& caps,
                                               std::string_view bytes) {
  const term::InputDecoder decoder(caps.keys);
  const term::DecodeResult r =
      decoder.decode({reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()}, true);
  if (r.consumed != bytes.size() || !r.event || r.event->ch != 0) {
    return std::nullopt;
  }
  return r.event->key;
}

}  // namespace testsupport
