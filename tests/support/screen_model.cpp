/*
 * Replays terminal output through a byte-driven state machine into a grid of cells, a cursor and
 * the current colours. feed passes bytes one at a time to handleByte, which extends a pending
 * escape sequence or UTF-8 character, or acts on a control byte. Finished characters go through
 * handleCodePoint to print, finished CSI sequences to handleCsi, which hands colours on to
 * handleSgr. Parser state lives in members between calls, and input that is not understood adds a
 * text to problems_ while the replay goes on.
 */
#include "tests/support/screen_model.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <utility>

#include "term/control_sequence_bytes.h"
#include "term/pure/char_width.h"
#include "term/utf8.h"
#include "tests/support/screen_cell.h"

namespace testsupport {
namespace {

constexpr unsigned char kEsc = 0x1B;
constexpr unsigned char kCan = 0x18;
constexpr unsigned char kDel = 0x7F;
constexpr unsigned char kShiftOut = 0x0E;  // G1 in, as line-drawing entries use it
constexpr unsigned char kShiftIn = 0x0F;
constexpr unsigned char kFirstNonAscii = 0x80;
// Stands for an omitted parameter: cursor moves read it as 1, SGR as 0.
constexpr int kDefaultParam = -1;
constexpr int kPaletteLast = 255;
constexpr int kBasicColors = 8;

// Turns bytes outside 0x20..0x7E into text, ESC becoming \x1B, so a failure message cannot itself
// drive the terminal it is shown on.
std::string printable(std::string_view bytes) {
  std::string text;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= kDel) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      text += hex;
    } else {
      text.push_back(c);
    }
  }
  return text;
}

}  // namespace

ScreenModel::ScreenModel(int width, int height, bool back_color_erase, WidthTable widths)
    : width_(width),
      height_(height),
      back_color_erase_(back_color_erase),
      widths_(std::move(widths)) {
  resize(width, height);
}

// A size of at least 1 keeps the last column and row valid for the clamps here and in handleCsi.
// Colours, the scroll count, problems and a half-read sequence survive the change.
void ScreenModel::resize(int width, int height) {
  width_ = std::max(width, 1);
  height_ = std::max(height, 1);
  cells_.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), ScreenCell{});
  cursor_x_ = std::min(cursor_x_, width_ - 1);
  cursor_y_ = std::min(cursor_y_, height_ - 1);
  wrap_pending_ = false;
}

// Rows lie one after another; x and y are not checked, so they must be inside the grid.
const ScreenCell& ScreenModel::at(int x, int y) const {
  return cells_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
                static_cast<std::size_t>(x)];
}

ScreenCell& ScreenModel::cell(int x, int y) {
  return cells_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
                static_cast<std::size_t>(x)];
}

// With back_color_erase_, erased and scrolled-in cells take the background set by the last SGR,
// not the default.
ScreenCell ScreenModel::blankCell() const {
  return ScreenCell{U' ', 0, term::kColorDefault, back_color_erase_ ? bg_ : term::kColorDefault,
                    false};
}

void ScreenModel::problem(std::string text) {
  problems_.push_back(std::move(text));
}

// The unfinished text goes into the returned copy only, so it is gone again once later bytes
// complete the sequence.
std::vector<std::string> ScreenModel::problems() const {
  std::vector<std::string> all = problems_;
  if (state_ != State::kGround || !utf8_.empty()) {
    all.push_back("unfinished sequence: " + printable(sequence_ + utf8_));
  }
  return all;
}

void ScreenModel::feed(std::string_view bytes) {
  for (const char c : bytes) {
    handleByte(static_cast<unsigned char>(c));
  }
}

void ScreenModel::handleByte(unsigned char byte) {
  switch (state_) {
    case State::kGround:
      break;
    case State::kEscape:
      // Ground is the default way out: an unknown escape ends after this one byte, and the next is
      // read as text.
      state_ = State::kGround;
      if (byte == '[') {
        state_ = State::kCsi;
        sequence_ = "\x1b[";
      } else if (byte == '(' || byte == ')') {
        state_ = State::kDesignate;
        sequence_.push_back(static_cast<char>(byte));
      } else if (byte != '=' && byte != '>') {
        problem("unknown escape: " + printable(std::string(1, static_cast<char>(byte))));
      }
      return;
    case State::kDesignate:
      state_ = State::kGround;
      if (byte != '0' && byte != 'B') {
        problem("unknown character set: " + printable(sequence_ + static_cast<char>(byte)));
      }
      return;
    case State::kCsi: {
      sequence_.push_back(static_cast<char>(byte));
      if (term::isFinalByte(byte)) {
        state_ = State::kGround;
        handleCsi();
      } else if (!term::isParamByte(byte) && !term::isIntermediateByte(byte)) {
        state_ = State::kGround;
        problem("broken CSI sequence: " + printable(sequence_));
      }
      return;
    }
  }

  // Once a character has begun, whatever byte follows joins it, even ASCII, so a truncated
  // character is reported. For U+00E9, 0xC3 waits here and 0xA9 completes it.
  if (!utf8_.empty() || byte >= kFirstNonAscii) {
    utf8_.push_back(static_cast<char>(byte));
    const auto* data = reinterpret_cast<const unsigned char*>(utf8_.data());
    const term::Utf8Decoded decoded = term::decodeUtf8(data, utf8_.size());
    if (decoded.status == term::Utf8Status::kIncomplete) {
      return;
    }
    if (decoded.status == term::Utf8Status::kInvalid || decoded.length != utf8_.size()) {
      problem("invalid UTF-8: " + printable(utf8_));
    } else {
      handleCodePoint(decoded.cp);
    }
    utf8_.clear();
    return;
  }
  switch (byte) {
    case kEsc:
      state_ = State::kEscape;
      sequence_ = "\x1b";
      return;
    case '\r':
      cursor_x_ = 0;
      wrap_pending_ = false;
      return;
    case '\n':
      lineFeed();
      return;
    case kCan:
    case kShiftOut:
    case kShiftIn:
      return;
    default:
      break;
  }
  if (byte < 0x20 || byte == kDel) {
    problem("control byte " + printable(std::string(1, static_cast<char>(byte))));
    return;
  }
  handleCodePoint(byte);
}

void ScreenModel::handleCodePoint(char32_t cp) {
  if (term::isUnprintable(cp)) {
    problem("unprintable code point " + hexCodePoint(cp));
    return;
  }
  print(cp, widths_(cp));
}

// Must run before column x is overwritten, as it reads the old continuation flags. If x holds half
// of a wide glyph, the other half becomes a space: with a glyph on columns 4 and 5, writing to 5
// blanks 4 and writing to 4 blanks 5.
void ScreenModel::breakWideGlyphAt(int x) {
  if (x >= width_) {
    return;
  }
  ScreenCell& c = cell(x, cursor_y_);
  if (c.continuation && x > 0) {
    ScreenCell& start = cell(x - 1, cursor_y_);
    start.ch = U' ';
    start.mark = 0;
    c.continuation = false;
    c.ch = U' ';
  } else if (x + 1 < width_ && cell(x + 1, cursor_y_).continuation) {
    ScreenCell& right = cell(x + 1, cursor_y_);
    right.ch = U' ';
    right.continuation = false;
  }
}

void ScreenModel::print(char32_t cp, int columns) {
  if (columns == 0) {
    if (!wrap_pending_ && cursor_x_ == 0) {
      problem("zero-width " + hexCodePoint(cp) + " with no cell before it");
      return;
    }
    // A pending wrap leaves the cursor on the cell just printed; otherwise that cell is one to the
    // left. A mark belongs to a wide glyph's left half: after a glyph on columns 4 and 5 the
    // cursor is at 6, x starts at 5 and steps back to 4.
    int x = wrap_pending_ ? cursor_x_ : cursor_x_ - 1;
    if (cell(x, cursor_y_).continuation) {
      --x;
    }
    ScreenCell& target = cell(x, cursor_y_);
    if (target.mark != 0) {
      problem("second zero-width code point " + hexCodePoint(cp) + " on one cell");
    }
    target.mark = cp;
    return;
  }
  // The wrap waits for the next glyph that takes a column, so filling the bottom right cell does
  // not scroll by itself.
  if (wrap_pending_) {
    cursor_x_ = 0;
    lineFeed();
  }
  if (columns == 2 && cursor_x_ == width_ - 1) {
    problem("wide " + hexCodePoint(cp) + " does not fit in the last column");
    cursor_x_ = 0;
    lineFeed();
  }
  breakWideGlyphAt(cursor_x_);
  if (columns == 2) {
    breakWideGlyphAt(cursor_x_ + 1);
  }
  cell(cursor_x_, cursor_y_) = ScreenCell{cp, 0, fg_, bg_, false};
  if (columns == 2) {
    cell(cursor_x_ + 1, cursor_y_) = ScreenCell{cp, 0, fg_, bg_, true};
  }
  cursor_x_ += columns;
  // At width 80, a glyph in column 79 moves the cursor to 80, which is pulled back to 79 with the
  // wrap pending.
  if (cursor_x_ >= width_) {
    cursor_x_ = width_ - 1;
    wrap_pending_ = true;
  }
}

// Keeps the column; only CR or a wrap returns to column 0. On the bottom row the cursor stays and
// the rows move up instead.
void ScreenModel::lineFeed() {
  wrap_pending_ = false;
  if (cursor_y_ < height_ - 1) {
    ++cursor_y_;
    return;
  }
  ++scrolls_;
  const auto row = static_cast<std::ptrdiff_t>(width_);
  std::move(cells_.begin() + row, cells_.end(), cells_.begin());
  std::fill(cells_.end() - row, cells_.end(), blankCell());
}

void ScreenModel::handleCsi() {
  // Drops the leading ESC [ and the final byte, which are present whenever handleByte calls this.
  const std::string_view body(sequence_.data() + 2, sequence_.size() - 3);
  const char final_byte = sequence_.back();
  if (!body.empty() && body.front() == '?') {
    if (final_byte != 'h' && final_byte != 'l') {
      problem("unknown private sequence: " + printable(sequence_));
    }
    return;
  }
  std::vector<int> params;
  std::size_t start = 0;
  // The <= yields a parameter for an empty body or after a trailing ';', so params is never empty.
  // "3;" gives 3 and kDefaultParam, which H turns into row 2, column 0.
  while (start <= body.size()) {
    const std::size_t end = std::min(body.find(';', start), body.size());
    const std::string_view text = body.substr(start, end - start);
    int value = kDefaultParam;
    if (!text.empty()) {
      const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
      // The whole text must be one number, so a colon form such as 4:3 or an overflowing value
      // drops the sequence.
      if (ec != std::errc{} || ptr != text.data() + text.size()) {
        problem("unknown CSI parameters: " + printable(sequence_));
        return;
      }
    }
    params.push_back(value);
    start = end + 1;
  }
  const auto param = [&params](std::size_t i) {
    return i < params.size() && params[i] > 0 ? params[i] : 1;
  };
  const auto clamp_x = [this](int x) { return std::clamp(x, 0, width_ - 1); };
  const auto clamp_y = [this](int y) { return std::clamp(y, 0, height_ - 1); };
  const std::size_t allowed_params = final_byte == 'H' ? 2 : 1;
  if (final_byte != 'm' && params.size() > allowed_params) {
    problem("too many parameters: " + printable(sequence_));
    return;
  }
  const bool was_pending = wrap_pending_;
  switch (final_byte) {
    case 'H':
      cursor_y_ = clamp_y(param(0) - 1);
      cursor_x_ = clamp_x(param(1) - 1);
      break;
    case 'G':
      cursor_x_ = clamp_x(param(0) - 1);
      break;
    case 'd':
      cursor_y_ = clamp_y(param(0) - 1);
      break;
    case 'A':
      cursor_y_ = clamp_y(cursor_y_ - param(0));
      break;
    case 'B':
      cursor_y_ = clamp_y(cursor_y_ + param(0));
      break;
    case 'C':
    case 'D':
      if (was_pending) {
        problem("relative move while a wrap is pending: " + printable(sequence_));
      }
      cursor_x_ = clamp_x(cursor_x_ + (final_byte == 'C' ? param(0) : -param(0)));
      break;
    case 'J':
      if (params.front() != 2) {
        problem("unknown erase: " + printable(sequence_));
        return;
      }
      // Erasing moves neither the cursor nor a pending wrap.
      std::fill(cells_.begin(), cells_.end(), blankCell());
      return;
    case 'm':
      handleSgr(params);
      return;
    default:
      problem("unknown CSI sequence: " + printable(sequence_));
      return;
  }
  // Reached by the cursor moves only: after a full row, CHA to column 1 lets the next glyph
  // overwrite that row instead of wrapping.
  wrap_pending_ = false;
}

// Applies parameters from left to right; an unknown one stops the loop, but those before it stay
// in effect.
void ScreenModel::handleSgr(const std::vector<int>& params) {
  const auto unknown = [this, &params] {
    std::string text = "unknown SGR:";
    for (const int p : params) {
      text += " " + std::to_string(p);
    }
    problem(text);
  };
  for (std::size_t i = 0; i < params.size(); ++i) {
    const int p = params[i];
    // Bold shares fg_ with the colour, so each colour change must carry it over: 1;31 gives bold
    // with colour 2, and 39 then leaves bold alone.
    const term::Attr fg_bold = fg_ & term::kAttrBold;
    if (p == kDefaultParam || p == 0) {
      fg_ = term::kColorDefault;
      bg_ = term::kColorDefault;
    } else if (p == 1) {
      fg_ |= term::kAttrBold;
    } else if (p == 22) {
      fg_ &= static_cast<term::Attr>(~term::kAttrBold);
    } else if (p >= 30 && p <= 37) {
      fg_ = static_cast<term::Attr>(fg_bold | (p - 30 + 1));
    } else if (p >= 90 && p <= 97) {
      // Bright colours follow the eight basic ones: 91 becomes 91 - 90 + 8 + 1 = 10.
      fg_ = static_cast<term::Attr>(fg_bold | (p - 90 + kBasicColors + 1));
    } else if (p == 39) {
      fg_ = fg_bold;
    } else if (p >= 40 && p <= 47) {
      bg_ = static_cast<term::Attr>(p - 40 + 1);
    } else if (p >= 100 && p <= 107) {
      bg_ = static_cast<term::Attr>(p - 100 + kBasicColors + 1);
    } else if (p == 49) {
      // Needs all three parameters: 38;5;208 stores 209. An omitted index is -1 and counts as
      // unknown.
      bg_ = term::kColorDefault;
    } else if ((p == 38 || p == 48) && i + 2 < params.size() && params[i + 1] == 5 &&
               params[i + 2] >= 0 && params[i + 2] <= kPaletteLast) {
      const auto color = static_cast<term::Attr>(params[i + 2] + 1);
      if (p == 38) {
        fg_ = static_cast<term::Attr>(fg_bold | color);
      } else {
        bg_ = color;
      }
      // Skips the 5 and the index, which would otherwise be read as SGR codes.
      i += 2;
    } else {
      unknown();
      return;
    }
  }
}

}  // namespace testsupport
