#include "bench/compare/reference_keys.h"

#include <algorithm>

namespace ptymeasure {
namespace {

constexpr char kEscByte = '\x1b';
constexpr char kCtrlCByte = '\x03';
constexpr char kCtrlZByte = '\x1a';
constexpr char kQuestionByte = '?';
constexpr char kCsiIntroducer = '[';
constexpr char kSs3Introducer = 'O';
constexpr std::string_view kProtocolEsc = "\x1b[27u";
// ECMA-48: a control sequence ends with a byte in 0x40-0x7E.
constexpr char kFinalFirst = 0x40;
constexpr char kFinalLast = 0x7e;

bool isFinal(char c) {
  return c >= kFinalFirst && c <= kFinalLast;
}

}  // namespace

SplitKey FirstKey(std::string_view bytes, std::string_view f1) {
  if (bytes.front() != kEscByte) {
    switch (bytes.front()) {
      case kCtrlCByte:
        return {Key::kCtrlC, 1};
      case kCtrlZByte:
        return {Key::kCtrlZ, 1};
      case kQuestionByte:
        return {Key::kQuestion, 1};
      default:
        return {Key::kOther, 1};
    }
  }
  if (bytes.size() == 1) {
    return {Key::kLoneEsc, 1};
  }
  if (!f1.empty() && bytes.starts_with(f1)) {
    return {Key::kF1, f1.size()};
  }
  if (bytes.starts_with(kProtocolEsc)) {
    return {Key::kEsc, kProtocolEsc.size()};
  }
  if (bytes[1] != kCsiIntroducer && bytes[1] != kSs3Introducer) {
    return {Key::kOther, 2};  // Alt and a key
  }
  // Up to the final byte, or all that was read if the sequence is cut short.
  std::size_t end = 2;
  while (end < bytes.size() && !isFinal(bytes[end])) {
    ++end;
  }
  return {Key::kOther, std::min(end + 1, bytes.size())};
}

}  // namespace ptymeasure
