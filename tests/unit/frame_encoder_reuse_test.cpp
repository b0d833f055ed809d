// An encoder lives as long as the program and reuses its scratch between
// frames: nothing of one frame may reach the bytes of another, and a frame
// of the same size must not allocate.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "term/cell_buffer.h"
#include "term/pure/frame_encoder.h"
#include "tests/support/main_screen_picture.h"

namespace {

// Counts what this thread allocates while `counting` is set.
thread_local bool counting = false;
thread_local int allocations = 0;

}  // namespace

void* operator new(std::size_t size) {
  if (counting) {
    ++allocations;
  }
  if (void* block = std::malloc(size == 0 ? 1 : size)) {
    return block;
  }
  throw std::bad_alloc();
}

void operator delete(void* block) noexcept {
  std::free(block);
}

void operator delete(void* block, std::size_t /*size*/) noexcept {
  std::free(block);
}

namespace {

using term::CellBuffer;
using term::FrameEncoder;
using term::OutputCaps;

constexpr int kWidth = 80;
constexpr int kHeight = 24;

// Every cell a glyph, the colours changing every few cells; `shift` moves
// glyphs and colours so that two such frames differ in every cell.
CellBuffer busyPicture(int shift) {
  CellBuffer cells(kWidth, kHeight);
  constexpr int kAlphabet = 26;
  constexpr int kColors = 16;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const int i = x + y + shift;
      cells.setCell(x, y, U'a' + static_cast<char32_t>(i % kAlphabet),
                    static_cast<term::Attr>(1 + (i / 7) % kColors),
                    static_cast<term::Attr>(1 + (i / 11) % kColors));
    }
  }
  return cells;
}

// Frames of each kind the program sends: a screen switch, every cell
// changed, a few cells changed.
std::vector<CellBuffer> frames() {
  std::vector<CellBuffer> result;
  result.push_back(testsupport::mainScreenPicture(kWidth, kHeight));
  result.push_back(busyPicture(0));
  result.push_back(busyPicture(1));
  CellBuffer touched = result.back();
  touched.setCell(40, 12, U'#', term::kColorRed, term::kColorBlack);
  result.push_back(touched);
  result.push_back(testsupport::mainScreenPicture(kWidth, kHeight));
  return result;
}

const OutputCaps kCapsCases[] = {
    {.back_color_erase = true, .synchronized_output = true, .auto_margins = true},
    {.back_color_erase = false, .synchronized_output = false, .auto_margins = false},
};

TEST(FrameEncoderReuse, AfterAnInvalidateSendsWhatAFreshEncoderSends) {
  for (const OutputCaps caps : kCapsCases) {
    SCOPED_TRACE(testing::Message() << "bce " << caps.back_color_erase);
    FrameEncoder long_lived(caps);
    for (const CellBuffer& frame : frames()) {
      std::string ignored;
      long_lived.encode(frame, ignored);
    }
    for (const CellBuffer& frame : frames()) {
      long_lived.invalidate();
      std::string reused;
      long_lived.encode(frame, reused);
      FrameEncoder fresh(caps);
      std::string first;
      fresh.encode(frame, first);
      EXPECT_EQ(reused, first);
    }
  }
}

TEST(FrameEncoderReuse, AFrameOfTheSameSizeAllocatesNothingOnceWarm) {
  const std::vector<CellBuffer> pictures = frames();
  for (const OutputCaps caps : kCapsCases) {
    SCOPED_TRACE(testing::Message() << "bce " << caps.back_color_erase);
    FrameEncoder encoder(caps);
    std::string out;
    out.reserve(std::size_t{1} << 20);
    for (int round = 0; round < 2; ++round) {
      for (const CellBuffer& picture : pictures) {
        out.clear();
        encoder.encode(picture, out);
      }
    }
    allocations = 0;
    counting = true;
    for (const CellBuffer& picture : pictures) {
      out.clear();
      encoder.encode(picture, out);
    }
    counting = false;
    EXPECT_EQ(allocations, 0);
  }
}

}  // namespace
