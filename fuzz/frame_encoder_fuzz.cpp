// Encodes a series of random frames (code points including controls, wide
// and combining marks, box glyphs and arrows, colours and bold, sizes,
// resizes, repaints), in UTF-8 or in 8-bit with xterm's line-drawing set,
// and replays every frame's bytes into libvterm, an emulator written
// elsewhere; aborts when a cell there differs from the intended picture,
// when the screen scrolled, or when 8-bit output holds a byte over 0x7F.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "term/attr.h"
#include "term/cell_buffer.h"
#include "term/platform/capabilities.h"
#include "term/pure/frame_encoder.h"
#include "term/shown_glyph.h"
#include "tests/support/vterm_terminal.h"

namespace {

constexpr int kMaxWidth = 40;
constexpr int kMaxHeight = 10;
constexpr const char* kSomeoneElseDrew = "\x1b[H\x1b[44m#";

// Reads the input a byte at a time; zeros once it runs out.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool more() const { return at_ < size_; }
  unsigned byte() { return at_ < size_ ? data_[at_++] : 0u; }
  int below(int n) { return static_cast<int>(byte() % static_cast<unsigned>(n)); }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

char32_t codePoint(Input& in) {
  static constexpr std::array<char32_t, 24> kControls = {
      0x00,   0x07,   0x08,   0x09,   0x0A,     0x0D,       0x18,   0x1B,
      0x7F,   0x80,   0x85,   0x9B,   0x9F,     0xAD,       0xD800, 0xDFFF,
      0xFEFF, 0x200B, 0x200D, 0xFE0F, 0x110000, 0xFFFFFFFF, 0x2028, 0xE0020};
  switch (in.below(8)) {
    case 0:
      return U' ' + static_cast<char32_t>(in.below(0x5F));
    case 1:
      return U' ';
    case 2:
      return kControls[static_cast<std::size_t>(in.below(static_cast<int>(kControls.size())))];
    case 3:
      return 0x0300 + static_cast<char32_t>(in.below(0x70));  // combining marks
    case 4:
      return 0x4E00 + static_cast<char32_t>(in.byte() | in.byte() << 8) % 0x5200;  // wide
    case 5:
      return 0x1F300 + static_cast<char32_t>(in.below(0x300));  // emoji, mostly wide
    case 6:
      return in.below(2) == 0 ? 0x2500 + static_cast<char32_t>(in.below(0x80))  // box drawing
                              : 0x2190 + static_cast<char32_t>(in.below(4));    // arrows
    default:
      return static_cast<char32_t>(in.byte() | in.byte() << 8 | in.byte() << 16);  // anything
  }
}

term::Attr color(Input& in) {
  static constexpr std::array<term::Attr, 11> kColors = {0, 1, 2, 8, 9, 16, 17, 200, 256, 257, 511};
  const unsigned b = in.byte();
  return kColors[b % kColors.size()];
}

// What the terminal was sent so far, frame by frame, to show on a failure.
void printEscaped(const std::string& bytes) {
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    std::fprintf(stderr, b < 0x20 || b >= 0x7F ? "\\x%02X" : "%c", b);
  }
  std::fprintf(stderr, "\n");
}

void check(term::FrameEncoder& encoder, const term::CellBuffer& cells, term::OutputMode mode,
           testsupport::VtermTerminal& terminal, const term::GlyphOutput& glyphs,
           std::vector<std::string>& sent) {
  std::string bytes;
  encoder.encode(cells, bytes);
  terminal.feed(bytes);
  sent.push_back(bytes);
  if (!(encoder.shown() == cells)) {
    std::fprintf(stderr, "the encoder shows another picture than it was given\n");
    std::abort();
  }
  if (glyphs.charset == term::Charset::kEightBit &&
      std::any_of(bytes.begin(), bytes.end(), [](char c) { return (c & 0x80) != 0; })) {
    std::fprintf(stderr, "8-bit output holds a byte over 0x7F:\n");
    printEscaped(bytes);
    std::abort();
  }
  const std::string differences = testsupport::screenDifferences(
      terminal,
      testsupport::expectedScreen(encoder.shown(), mode, glyphs.charset, glyphs.line_drawing));
  if (!differences.empty()) {
    std::fprintf(stderr, "libvterm shows another picture:\n%safter these frames:\n",
                 differences.c_str());
    for (const std::string& frame : sent) {
      printEscaped(frame);
    }
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  const unsigned flags = in.byte();
  const term::OutputCaps caps{.back_color_erase = (flags & 1u) != 0,
                              .synchronized_output = (flags & 2u) != 0,
                              .auto_margins = (flags & 4u) != 0};
  term::GlyphOutput glyphs;
  if ((flags & 16u) != 0) {
    // xterm's set, as the built-in capabilities have it: libvterm draws all of it.
    const term::Capabilities builtin = term::builtinCapabilities();
    glyphs = {term::Charset::kEightBit, term::LineDrawingSet(builtin.line_drawing_map),
              builtin.line_drawing_on, builtin.line_drawing_off};
  }
  term::OutputMode mode = (flags & 8u) != 0 ? term::OutputMode::kNormal : term::OutputMode::k256;
  term::FrameEncoder encoder(caps, mode, glyphs);
  int width = 1 + in.below(kMaxWidth);
  int height = 1 + in.below(kMaxHeight);
  term::CellBuffer cells(width, height);
  testsupport::VtermTerminal terminal(width, height, glyphs.charset);
  std::vector<std::string> sent;

  while (in.more()) {
    switch (in.below(10)) {
      case 0: {  // a row of one glyph, as fills and box edges draw
        const int y = in.below(height);
        const char32_t cp = codePoint(in);
        const term::Attr fg = color(in) | ((in.byte() & 1u) != 0 ? term::kAttrBold : 0);
        const term::Attr bg = color(in);
        for (int x = in.below(width); x < width; ++x) {
          cells.setCell(x, y, cp, fg, bg);
        }
        break;
      }
      case 1:
        check(encoder, cells, mode, terminal, glyphs, sent);
        break;
      case 2: {
        switch (in.below(3)) {
          case 0: {
            width = 1 + in.below(kMaxWidth);
            height = 1 + in.below(kMaxHeight);
            const term::Attr bg = color(in);
            cells.reset(width, height, term::Cell{U' ', term::kColorDefault, bg});
            // A resize is followed by a frame at the new size, as in the
            // program: the encoder learns of a resize from the frame's size.
            terminal.resize(width, height);
            check(encoder, cells, mode, terminal, glyphs, sent);
            break;
          }
          case 1:
            encoder.invalidate();
            terminal.feed(kSomeoneElseDrew);
            sent.emplace_back(kSomeoneElseDrew);
            break;
          default:
            mode = in.below(2) == 0 ? term::OutputMode::k256 : term::OutputMode::kNormal;
            encoder.setOutputMode(mode);
            break;
        }
        break;
      }
      default: {
        const int x = in.below(width);
        const int y = in.below(height);
        const char32_t cp = codePoint(in);
        const term::Attr fg = color(in) | ((in.byte() & 1u) != 0 ? term::kAttrBold : 0);
        cells.setCell(x, y, cp, fg, color(in));
        break;
      }
    }
  }
  check(encoder, cells, mode, terminal, glyphs, sent);
  return 0;
}
