// The keys the floor programs tell apart, split from the bytes of one read:
// no more decoding than their screens need.
#pragma once

#include <cstddef>
#include <string_view>

namespace ptymeasure {

enum class Key {
  kOther,    // any key that only redraws: a byte, or one escape sequence
  kLoneEsc,  // an Esc byte with nothing after it yet: it may start a sequence
  kEsc,      // Esc for sure: the keyboard protocol's CSI 27 u
  kCtrlC,
  kCtrlZ,
  kF1,
  kQuestion,  // '?', the About screen's other key
};

struct SplitKey {
  Key key;
  std::size_t length;  // bytes it took, at least 1
};

// The first key of bytes (not empty). f1 is what the terminal's F1 sends.
SplitKey FirstKey(std::string_view bytes, std::string_view f1);

}  // namespace ptymeasure
