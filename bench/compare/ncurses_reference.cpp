// The baseline for the speed comparison: vornsim's main screen drawn with
// ncurses, on the same cycle (clear to black, eight boxes, refresh every
// 60 ms), so that every program can be measured in the same pseudo-terminal.
// Built twice: REFERENCE_WRITES_LOG=1 also appends vornsim's log, the twenty
// lines of building the machine before the first frame and the main screen's
// ten on every redraw, each an open, write and close, so that the figures
// compare the same work.
#include <curses.h>

#include <chrono>
#include <clocale>

#include "bench/compare/main_picture.h"
#include "cellutil/box_glyphs.h"

namespace {

constexpr bool kWritesLog = REFERENCE_WRITES_LOG != 0;

using Clock = std::chrono::steady_clock;

constexpr auto kTickPeriod = std::chrono::milliseconds(60);
// Low, so that a lone Esc is reported about as fast as vornsim can report it.
constexpr int kEscDelayMs = 25;

constexpr short kBoxPair = 1;

constexpr int kKeyCtrlC = 3;
constexpr int kKeyCtrlZ = 26;
constexpr int kKeyEsc = 27;

// wchar_t holds UTF-32 on Linux, so the glyphs go to ncurses as they are.
constexpr wchar_t wide(char32_t glyph) {
  return static_cast<wchar_t>(glyph);
}

constexpr wchar_t kTopLeft = wide(cellutil::kBoxTopLeft);
constexpr wchar_t kTopRight = wide(cellutil::kBoxTopRight);
constexpr wchar_t kBottomLeft = wide(cellutil::kBoxBottomLeft);
constexpr wchar_t kBottomRight = wide(cellutil::kBoxBottomRight);
constexpr wchar_t kHorizontal = wide(cellutil::kBoxHorizontal);
constexpr wchar_t kSide = wide(cellutil::kBoxSide);

// Cells outside the window are refused by ncurses, which is the clipping we want.
void putGlyph(int x, int y, wchar_t glyph) {
  const wchar_t text[] = {glyph, L'\0'};
  cchar_t cell;
  setcchar(&cell, text, A_NORMAL, kBoxPair, nullptr);
  mvadd_wch(y, x, &cell);
}

void fillWithGlyph(wchar_t glyph, int x1, int y1, int x2, int y2) {
  for (int x = x1; x <= x2; ++x) {
    for (int y = y1; y <= y2; ++y) {
      putGlyph(x, y, glyph);
    }
  }
}

// Same steps, in the same order, as vornsim's box outline.
void drawBorder(int x1, int y1, int x2, int y2) {
  putGlyph(x1, y1, kTopLeft);
  fillWithGlyph(kHorizontal, x1 + 1, y1, x2 - 1, y1);
  putGlyph(x2, y1, kTopRight);
  fillWithGlyph(kSide, x1, y1 + 1, x1, y2 - 1);
  fillWithGlyph(kSide, x2, y1 + 1, x2, y2 - 1);
  putGlyph(x1, y2, kBottomLeft);
  fillWithGlyph(kHorizontal, x1 + 1, y2, x2 - 1, y2);
  putGlyph(x2, y2, kBottomRight);
}

// erase() rather than clear(): ncurses then sends only what changed, as vornsim does.
void drawFrame() {
  erase();
  if constexpr (kWritesLog) {
    ptymeasure::WriteRedrawLog();
  }
  using ptymeasure::kBoxPitch;
  using ptymeasure::kBoxSpan;
  for (int i = 0; i < ptymeasure::kBoxRows; ++i) {
    for (int j = 0; j < ptymeasure::kBoxesPerRow; ++j) {
      const int x1 = kBoxPitch * j;
      const int y1 = kBoxPitch * i;
      drawBorder(x1, y1, x1 + kBoxSpan, y1 + kBoxSpan);
    }
  }
  refresh();
}

int millisecondsUntil(Clock::time_point when) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(when - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

bool endsProgram(int key) {
  return key == kKeyEsc || key == kKeyCtrlC || key == kKeyCtrlZ;
}

}  // namespace

int main() {
  std::setlocale(LC_ALL, "");
  initscr();
  raw();
  noecho();
  keypad(stdscr, TRUE);
  curs_set(0);
  set_escdelay(kEscDelayMs);
  start_color();
  init_pair(kBoxPair, COLOR_WHITE, COLOR_BLACK);

  const wchar_t blank_text[] = {L' ', L'\0'};
  cchar_t blank;
  setcchar(&blank, blank_text, A_NORMAL, kBoxPair, nullptr);
  wbkgrndset(stdscr, &blank);

  if constexpr (kWritesLog) {
    ptymeasure::WriteBuildLog();
  }
  drawFrame();
  auto next_tick = Clock::now() + kTickPeriod;
  for (;;) {
    timeout(millisecondsUntil(next_tick));
    const int key = getch();
    if (key == ERR) {
      // A timeout is the tick; an early ERR (an interrupted read) is not.
      if (Clock::now() >= next_tick) {
        drawFrame();
        next_tick += kTickPeriod;
        // Skip ticks we fell behind on rather than drawing them in a burst.
        if (next_tick < Clock::now()) {
          next_tick = Clock::now() + kTickPeriod;
        }
      }
      continue;
    }
    if (endsProgram(key)) {
      break;
    }
    // KEY_RESIZE and every other key redraw at once.
    drawFrame();
  }
  endwin();
  return 0;
}
