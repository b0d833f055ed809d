#include "term/pure/frame_encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "src/screen_about.h"
#include "src/style.h"
#include "term/platform/capabilities.h"
#include "term/platform/terminal_modes.h"
#include "term/pure/char_width.h"
#include "term/pure/control_sequences.h"
#include "term/utf8.h"
#include "tests/support/main_screen_picture.h"
#include "tests/support/occurrences.h"
#include "tests/support/screen_model.h"
#include "tests/support/vterm_terminal.h"

namespace {

using term::Attr;
using term::Cell;
using term::CellBuffer;
using term::FrameEncoder;
using term::OutputCaps;
using term::OutputMode;
using testsupport::occurrences;
using testsupport::ScreenModel;
using testsupport::VtermTerminal;

constexpr OutputCaps kPlain{.back_color_erase = false, .synchronized_output = false};
constexpr OutputCaps kBce{.back_color_erase = true, .synchronized_output = false};
constexpr OutputCaps kTerminalLike{.back_color_erase = true, .synchronized_output = true};

// The replays below compare the terminal with the encoder's record of the
// picture, so that record must be the picture it was given.
std::string encode(FrameEncoder& encoder, const CellBuffer& next) {
  std::string out;
  encoder.encode(next, out);
  EXPECT_EQ(encoder.shown(), next);
  return out;
}

// The bytes go to two terminals: libvterm, written elsewhere, shows the
// picture; our strict model flags every sequence that the encoder should not
// send, which an emulator silently accepts.
struct Terminals {
  Terminals(int width, int height, bool back_color_erase = true,
            term::Charset glyph_charset = term::Charset::kUtf8,
            const term::LineDrawingSet& set = {})
      : model(width, height, back_color_erase),
        vterm(width, height, glyph_charset),
        charset(glyph_charset),
        line_drawing(set) {}
  void feed(const std::string& bytes) {
    model.feed(bytes);
    vterm.feed(bytes);
  }
  void resize(int width, int height) {
    model.resize(width, height);
    vterm.resize(width, height);
  }
  ScreenModel model;
  VtermTerminal vterm;
  // What the encoder was given.
  term::Charset charset;
  term::LineDrawingSet line_drawing;
  OutputMode mode = OutputMode::k256;
};

// Replays bytes and checks that the terminals show what the encoder says.
void expectShows(Terminals& terminals, const std::string& bytes, const FrameEncoder& encoder) {
  terminals.feed(bytes);
  EXPECT_EQ(terminals.model.problems(), std::vector<std::string>{});
  EXPECT_EQ(terminals.model.scrolls(), 0);
  EXPECT_EQ(
      testsupport::screenDifferences(
          terminals.vterm, testsupport::expectedScreen(encoder.shown(), terminals.mode,
                                                       terminals.charset, terminals.line_drawing)),
      "");
}

CellBuffer blank(int width, int height, Attr bg = term::kColorDefault) {
  CellBuffer cells;
  cells.reset(width, height, Cell{term::kSpace, term::kColorDefault, bg});
  return cells;
}

TEST(FrameEncoder, UnchangedFrameSendsNothing) {
  FrameEncoder encoder(kTerminalLike);
  CellBuffer cells = testsupport::mainScreenPicture(80, 24);
  EXPECT_FALSE(encode(encoder, cells).empty());
  EXPECT_EQ(encode(encoder, cells), "");

  cells.setCell(3, 3, U'x', term::kColorRed, term::kColorBlack);
  EXPECT_FALSE(encode(encoder, cells).empty());
  EXPECT_EQ(encode(encoder, cells), "");

  // Different cells that look the same: colour numbers past the palette are
  // the default colour. No bytes, not even an empty synchronized bracket.
  cells.setCell(3, 3, U'x', term::kColorRed, term::kColorBlack);
  cells.setCell(4, 4, U' ', term::kPaletteSize + 5, term::kColorBlack);
  EXPECT_EQ(encode(encoder, cells), "");
  EXPECT_EQ(encoder.shown(), cells);
}

TEST(FrameEncoder, FirstFrameErasesToTheCommonBackgroundThenPaintsTheRest) {
  CellBuffer cells = blank(4, 2, term::kColorBlack);
  cells.setCell(1, 0, U'a', term::kColorRed, term::kColorBlack);
  cells.setCell(2, 0, U'b', term::kColorRed, term::kColorBlack);

  // An erase shows no foreground: the erase's SGR sets the glyphs' one too.
  FrameEncoder with_bce(kBce);
  EXPECT_EQ(encode(with_bce, cells), "\x1b[0;31;40m\x1b[2J\x1b[1;2Hab");

  // Without bce the erase gives the default colours: every cell is painted,
  // the blanks in the glyphs' foreground, which they do not show.
  FrameEncoder without_bce(kPlain);
  const std::string bytes = encode(without_bce, cells);
  EXPECT_EQ(bytes, "\x1b[m\x1b[2J\x1b[H\x1b[31;40m ab \r\n    ");
  Terminals terminals(4, 2, /*back_color_erase=*/false);
  expectShows(terminals, bytes, without_bce);

  // With automatic margins the second row follows the first without a move.
  FrameEncoder wrapping(
      {.back_color_erase = false, .synchronized_output = false, .auto_margins = true});
  EXPECT_EQ(encode(wrapping, cells), "\x1b[m\x1b[2J\x1b[H\x1b[31;40m ab     ");

  FrameEncoder synchronized(kTerminalLike);
  EXPECT_EQ(encode(synchronized, cells), "\x1b[?2026h\x1b[0;31;40m\x1b[2J\x1b[1;2Hab\x1b[?2026l");
}

TEST(FrameEncoder, RepaintsAfterInvalidateResizeAndModeChange) {
  FrameEncoder encoder(kTerminalLike);
  const CellBuffer small = testsupport::mainScreenPicture(80, 24);
  const std::string first = encode(encoder, small);
  encoder.invalidate();
  EXPECT_EQ(encode(encoder, small), first);

  const CellBuffer large = testsupport::mainScreenPicture(100, 40);
  const std::string resized = encode(encoder, large);
  Terminals terminals(100, 40);
  terminals.feed("\x1b[31mjunk from before the resize");
  expectShows(terminals, resized, encoder);

  encoder.setOutputMode(OutputMode::kNormal);
  EXPECT_NE(encode(encoder, large).find("\x1b[2J"), std::string::npos);
}

// The encoder has shown a blank 80x24 screen and then `first`; the cursor is
// just past it. What does `second` cost?
struct MoveCase {
  const char* what;
  int first_x, first_y;
  int second_x, second_y;
  const char* bytes;
  char32_t first = U'A';
};

TEST(FrameEncoder, MovesTheCursorTheShortestWay) {
  const MoveCase cases[] = {
      {"next cell: no move", 10, 5, 11, 5, "B"},
      {"rewrite two cheap cells", 10, 5, 13, 5, "  B"},
      {"forward", 10, 5, 20, 5, "\x1b[9CB"},
      {"back", 70, 5, 69, 5, "\x1b[2DB"},
      {"absolute column as short as back", 10, 5, 5, 5, "\x1b[6GB"},
      {"carriage return", 10, 5, 0, 5, "\rB"},
      {"CR LF", 10, 5, 0, 6, "\r\nB"},
      {"line feed keeps the column", 10, 5, 11, 6, "\nB"},
      {"line feeds", 10, 5, 11, 8, "\n\n\nB"},
      {"up", 10, 5, 11, 4, "\x1b[AB"},
      {"row only", 10, 5, 11, 20, "\x1b[21dB"},
      {"column only", 10, 5, 70, 5, "\x1b[71GB"},
      {"absolute", 10, 5, 3, 7, "\x1b[8;4HB"},
      {"absolute, first column", 10, 5, 0, 17, "\x1b[18HB"},
      {"home", 10, 5, 0, 0, "\x1b[HB"},
      // Past the last column the wrap is pending: the column is unknown.
      {"after the last column: CR LF", 79, 5, 0, 6, "\r\nB"},
      {"after the last column: absolute column", 79, 5, 5, 5, "\x1b[6GB"},
      {"after the last column: LF, column", 79, 5, 5, 6, "\n\x1b[6GB"},
      // The cell after a glyph that terminals may count differently is
      // written again at once (absolutely), so the cursor is known after it.
      {"after an unsure glyph", 10, 5, 11, 5, "\x1b[DB", U'\u2603'},
      // In the last column such a glyph is shown as U+FFFD, of sure width.
      {"after an unsure glyph in the last column", 79, 5, 0, 6, "\r\nB", U'\u2603'},
      {"after a control shown as U+FFFD", 10, 5, 11, 5, "B", U'\a'},
  };
  for (const MoveCase& c : cases) {
    SCOPED_TRACE(c.what);
    FrameEncoder encoder(kPlain);
    CellBuffer cells = blank(80, 24);
    encode(encoder, cells);
    cells.setCell(c.first_x, c.first_y, c.first, 0, 0);
    encode(encoder, cells);
    cells.setCell(c.second_x, c.second_y, U'B', 0, 0);
    EXPECT_EQ(encode(encoder, cells), c.bytes);
  }
}

struct PenCase {
  OutputMode mode;
  Attr fg1, bg1;
  Attr fg2, bg2;
  const char* sgr;  // the SGR sent for the second cell, "" for none
};

TEST(FrameEncoder, SendsOneShortSgrPerChange) {
  constexpr Attr kBold = term::kAttrBold;
  constexpr OutputMode k256 = OutputMode::k256;
  constexpr OutputMode kNormal = OutputMode::kNormal;
  const PenCase cases[] = {
      {k256, 0, 0, 0, 0, ""},
      {k256, 0, 0, 1, 0, "\x1b[30m"},
      {k256, 0, 0, 8, 0, "\x1b[37m"},
      {k256, 0, 0, 9, 0, "\x1b[90m"},
      {k256, 0, 0, 16, 0, "\x1b[97m"},
      {k256, 0, 0, 17, 0, "\x1b[38;5;16m"},
      {k256, 0, 0, 256, 0, "\x1b[38;5;255m"},
      {k256, 2, 3, 257, 3, "\x1b[39m"},
      {k256, 0, 0, 0, 1, "\x1b[40m"},
      {k256, 0, 0, 0, 9, "\x1b[100m"},
      {k256, 0, 0, 0, 200, "\x1b[48;5;199m"},
      {k256, 2, 3, 2, 0, "\x1b[49m"},
      {k256, 0, 3, 0, 0, "\x1b[m"},
      {k256, 0, 0, 2 | kBold, 3, "\x1b[1;31;42m"},
      {k256, 2 | kBold, 0, 2, 0, "\x1b[22m"},
      {k256, 2 | kBold, 3, 5 | kBold, 3, "\x1b[34m"},
      {k256, 17 | kBold, 17, 0, 0, "\x1b[m"},
      {k256, 17, 17, 2, 0, "\x1b[0;31m"},
      {k256, 2, 3, 2 | kBold, 0, "\x1b[1;49m"},
      // Bold is the only flag; on a background it means nothing.
      {k256, 0, 0, 0, kBold, ""},
      {kNormal, 2, 3, 9, 3, "\x1b[39m"},
      {kNormal, 0, 0, 8, 0, "\x1b[37m"},
      {kNormal, 0, 0, 0, 8, "\x1b[47m"},
      {kNormal, 0, 0, 200, 17, ""},
  };
  for (const PenCase& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "fg " << c.fg1 << " bg " << c.bg1 << " -> fg " << c.fg2 << " bg " << c.bg2);
    FrameEncoder encoder(kPlain, c.mode);
    CellBuffer cells = blank(10, 2);
    encode(encoder, cells);
    cells.setCell(0, 0, U'A', c.fg1, c.bg1);
    encode(encoder, cells);
    cells.setCell(1, 0, U'B', c.fg2, c.bg2);
    EXPECT_EQ(encode(encoder, cells), std::string(c.sgr) + "B");
  }
}

// A blank shows only its background: its foreground is whatever costs least.
TEST(FrameEncoder, BlanksTakeWhicheverForegroundCostsLeast) {
  struct BlankCase {
    const char* what;
    std::vector<Cell> row;  // from column 0, over an erased row
    const char* bytes;
  };
  constexpr Attr kRed = term::kColorRed;
  constexpr Attr kGreen = term::kColorGreen;
  constexpr Attr kBlue = term::kColorBlue;
  const BlankCase cases[] = {
      {"a space is shorter than a move",
       {{U'a', kRed, 0}, {U' ', 0, 0}, {U'b', kRed, 0}},
       "\x1b[H\x1b[31ma b"},
      {"a new background keeps the foreground",
       {{U'a', kRed, 0}, {U' ', 0, kBlue}, {U'b', kRed, kBlue}},
       "\x1b[H\x1b[31ma\x1b[44m b"},
      {"or takes the next glyph's",
       {{U'a', kRed, 0}, {U' ', 0, kBlue}, {U'b', kGreen, kBlue}},
       "\x1b[H\x1b[31ma\x1b[32;44m b"},
      {"a blank in other colours over a blank looks the same",
       {{U' ', kGreen | term::kAttrBold, 0}},
       ""},
  };
  for (const BlankCase& c : cases) {
    SCOPED_TRACE(c.what);
    FrameEncoder encoder(kBce);
    CellBuffer cells = blank(10, 2);
    encode(encoder, cells);
    int x = 0;
    for (const Cell& cell : c.row) {
      cells.setCell(x++, 0, cell.ch, cell.fg, cell.bg);
    }
    EXPECT_EQ(encode(encoder, cells), c.bytes);
  }
}

TEST(FrameEncoder, ControlCodePointsNeverReachTheTerminal) {
  const char32_t unprintable[] = {0x00,   0x07,   0x08,     0x0A,       0x0D,       0x18,
                                  0x1B,   0x7F,   0x80,     0x85,       0x9B,       0x9F,
                                  0xD800, 0xDFFF, 0x110000, 0x7FFFFFFF, 0xFFFFFFFF, 0xFDD0,
                                  0xFFFE, 0xFFFF, 0x1FFFF,  0x10FFFF};
  CellBuffer cells = blank(30, 2);
  int x = 0;
  for (const char32_t cp : unprintable) {
    cells.setCell(x++, 0, cp, term::kColorRed, 0);
  }
  FrameEncoder encoder(kBce);
  const std::string bytes = encode(encoder, cells);
  Terminals terminals(30, 2);
  expectShows(terminals, bytes, encoder);
  for (int i = 0; i < x; ++i) {
    EXPECT_EQ(terminals.vterm.at(i, 0).ch, term::kReplacementChar) << i;
  }
  // Nothing but our own sequences: the only C0 byte is ESC, and never a C1
  // control in its UTF-8 form.
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    EXPECT_TRUE(byte >= 0x20 || byte == 0x1B || byte == '\r' || byte == '\n') << int{byte};
  }
  EXPECT_EQ(bytes.find("\xc2\x80"), std::string::npos);
  EXPECT_EQ(bytes.find("\xc2\x85"), std::string::npos);
  EXPECT_EQ(bytes.find("\xc2\x9b"), std::string::npos);
}

TEST(FrameEncoder, WideAndZeroWidthCellsKeepTheGridAligned) {
  CellBuffer cells = blank(8, 3);
  const auto put = [&cells](int x, int y, char32_t cp) { cells.setCell(x, y, cp, 0, 0); };
  put(0, 0, U'\u4E2D');  // wide: covers (1, 0), whose content is not sent
  put(1, 0, U'z');
  put(2, 0, U'B');
  put(3, 0, U'e');
  put(4, 0, U'\u0301');  // combining mark on its own cell
  put(5, 0, U'C');
  put(7, 0, U'\U0001F600');  // wide in the last column cannot fit
  put(6, 1, U'\u200B');
  put(7, 1, U'D');
  FrameEncoder encoder(kPlain);
  const std::string bytes = encode(encoder, cells);
  // After a glyph whose width terminals may disagree on, an absolute move.
  EXPECT_NE(bytes.find("\u4E2D\x1b[3GBe \u0301\x1b[6GC"), std::string::npos) << bytes;
  Terminals terminals(8, 3);
  expectShows(terminals, bytes, encoder);
  EXPECT_EQ(terminals.vterm.rowText(0), "\u4E2DBe \u0301C \uFFFD");

  // Wide glyphs appear, move by one cell and go over each other.
  const std::vector<std::vector<std::pair<int, char32_t>>> frames = {
      {{0, U'x'}},                       // the wide glyph's left half goes
      {{1, U'\u4E2D'}, {2, U'\u4E2D'}},  // a wide glyph over the old right half
      {{0, U'\uAC00'}},                  // covers the left half of the next one
      {{0, U'a'}, {1, U'b'}, {2, U'c'}, {3, U'\uFF21'}},
      {{2, U'\u3042'}, {3, U'q'}, {4, U'\u3042'}},
  };
  for (const auto& changes : frames) {
    for (const auto& [column, cp] : changes) {
      put(column, 0, cp);
    }
    expectShows(terminals, encode(encoder, cells), encoder);
  }
}

TEST(FrameEncoder, NeverScrollsOnTheBottomRow) {
  FrameEncoder encoder(kPlain);
  CellBuffer cells = blank(10, 3);
  Terminals terminals(10, 3);
  expectShows(terminals, encode(encoder, cells), encoder);
  for (int x = 0; x < 10; ++x) {
    cells.setCell(x, 2, U'_', 0, 0);
  }
  expectShows(terminals, encode(encoder, cells), encoder);
  cells.setCell(0, 0, U'!', 0, 0);
  expectShows(terminals, encode(encoder, cells), encoder);
}

// After a glyph that reaches the last column the terminal waits to wrap;
// libvterm keeps waiting through a move that leaves the cursor where it was,
// so the next glyph on that row must not follow such a move. Each case
// writes the bottom row twice.
TEST(FrameEncoder, AGlyphAtTheRowEndNeverMakesTheNextOneWrap) {
  struct EndCase {
    const char* what;
    int width, height;
    std::vector<std::pair<int, char32_t>> first, second;  // column, code point
  };
  const EndCase cases[] = {
      {"the last column again", 10, 3, {{9, U'a'}}, {{9, U'b'}}},
      {"a wide glyph's first column again", 10, 3, {{8, U'\u4E2D'}}, {{8, U'c'}}},
      {"two columns", 2, 3, {{0, U'\u4E2D'}}, {{0, U'd'}}},
      {"one column", 1, 3, {{0, U'e'}}, {{0, U'f'}}},
  };
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.what);
    for (const OutputCaps caps : {kPlain, kBce, OutputCaps{.auto_margins = true}}) {
      FrameEncoder encoder(caps);
      CellBuffer cells = blank(c.width, c.height);
      Terminals terminals(c.width, c.height, caps.back_color_erase);
      for (const auto& frame : {c.first, c.second}) {
        for (const auto& [x, cp] : frame) {
          cells.setCell(x, c.height - 1, cp, term::kColorRed, 0);
        }
        expectShows(terminals, encode(encoder, cells), encoder);
      }
    }
  }
}

// What the program sends for the main screen's first frame (the takeover's
// enter sequence for the terminal's entry in a UTF-8 locale, then the frame) and for the repaint
// after a resize between 80x24 and 200x60, exact so that a regression shows.
// Where an erase cannot paint the background, every cell is written once and
// rows follow each other by the automatic margin; with bce only the glyphs,
// blanks between them where a space is shorter than a move.
TEST(FrameEncoder, MainScreenFirstFrameAndResizeBytes) {
  struct ByteCase {
    const char* term;
    int width, height;
    std::size_t first;    // with the enter sequence
    std::size_t resized;  // after a resize to the other size
  };
  const ByteCase cases[] = {
      {"xterm-256color", 80, 24, 1364, 1858},   {"xterm-256color", 200, 60, 1903, 1319},
      {"tmux-256color", 80, 24, 2398, 12578},   {"tmux-256color", 200, 60, 12614, 2362},
      {"screen-256color", 80, 24, 2398, 12578}, {"screen", 80, 24, 2398, 12578},
  };
  for (const ByteCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.term << " " << c.width << "x" << c.height);
    const term::Capabilities caps = term::loadCapabilities(c.term, -1);
    const std::string enter = term::enterSequence(term::forCharset(caps, term::Charset::kUtf8));
    FrameEncoder encoder(
        {caps.erase_uses_background, /*synchronized_output=*/true, caps.auto_margins},
        OutputMode::k256);
    Terminals terminals(c.width, c.height, caps.erase_uses_background);
    const std::string first = encode(encoder, testsupport::mainScreenPicture(c.width, c.height));
    expectShows(terminals, first, encoder);
    EXPECT_EQ(enter.size() + first.size(), c.first);

    const int other_width = c.width == 80 ? 200 : 80;
    const int other_height = c.height == 24 ? 60 : 24;
    const std::string resized =
        encode(encoder, testsupport::mainScreenPicture(other_width, other_height));
    terminals.resize(other_width, other_height);
    expectShows(terminals, resized, encoder);
    EXPECT_EQ(resized.size(), c.resized);
  }
}

// The About screen as the program draws it: its background, then the screen.
CellBuffer aboutScreenPicture(int width, int height) {
  const vornsim::Style style = vornsim::defaultStyle();
  CellBuffer cells = blank(width, height, style.default_bg);
  vornsim::AboutScreen().drawScreen(cells, style);
  return cells;
}

// A switch between the main and About screens changes most of the picture.
// With bce an erase and the new picture's glyphs cost less than blanking the
// old ones, and the erase also wipes whatever else was written; without it
// the changes are the least.
TEST(FrameEncoder, ScreenSwitchBytes) {
  struct SwitchCase {
    const char* term;
    int width, height;
    std::size_t to_about;  // main -> About
    std::size_t to_main;   // About -> main
    bool erases;
  };
  const SwitchCase cases[] = {
      {"xterm-256color", 80, 24, 361, 1314, true},
      {"xterm-256color", 200, 60, 363, 1853, true},
      {"tmux-256color", 80, 24, 1088, 1489, false},
      {"tmux-256color", 200, 60, 1629, 2166, false},
  };
  for (const SwitchCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.term << " " << c.width << "x" << c.height);
    const term::Capabilities caps = term::loadCapabilities(c.term, -1);
    FrameEncoder encoder(
        {caps.erase_uses_background, /*synchronized_output=*/true, caps.auto_margins},
        OutputMode::k256);
    Terminals terminals(c.width, c.height, caps.erase_uses_background);
    const CellBuffer main = testsupport::mainScreenPicture(c.width, c.height);
    const CellBuffer about = aboutScreenPicture(c.width, c.height);
    expectShows(terminals, encode(encoder, main), encoder);
    const std::string to_about = encode(encoder, about);
    expectShows(terminals, to_about, encoder);
    const std::string to_main = encode(encoder, main);
    expectShows(terminals, to_main, encoder);
    EXPECT_EQ(to_about.size(), c.to_about);
    EXPECT_EQ(to_main.size(), c.to_main);
    for (const std::string& bytes : {to_about, to_main}) {
      EXPECT_EQ(bytes.find(term::kEraseScreen) != std::string::npos, c.erases);
    }
  }
}

// A terminal whose width table differs from the layer's must not shift the
// grid: the glyph itself may look odd, but every other cell stays right and
// nothing scrolls.
TEST(FrameEncoder, ATerminalWithOtherWidthsKeepsTheGridAligned) {
  struct WidthCase {
    const char* what;
    char32_t cp;
    int terminal_width;
  };
  const WidthCase cases[] = {
      {"unsure narrow that the terminal draws wide", U'\u4DC0', 2},
      {"wide that the terminal draws narrow", U'\U0001F321', 1},
      {"zero-width that the terminal gives a column", U'\u081A', 1},
      {"zero-width that the terminal draws wide", U'\u302B', 2},
      {"unsure narrow that the terminal gives no column", U'\u0600', 0},
  };
  constexpr int kWidth = 20;
  constexpr int kHeight = 3;
  constexpr int kGlyphX = 3;
  for (const WidthCase& c : cases) {
    SCOPED_TRACE(c.what);
    const auto widths = [&c](char32_t cp) {
      return cp == c.cp ? c.terminal_width : term::displayWidth(cp);
    };
    ScreenModel model(kWidth, kHeight, /*back_color_erase=*/true, widths);
    FrameEncoder encoder(OutputCaps{.back_color_erase = true, .auto_margins = true});
    CellBuffer cells = blank(kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        cells.setCell(x, y, U'.', 0, 0);
      }
    }
    model.feed(encode(encoder, cells));
    cells.setCell(kGlyphX, 0, c.cp, 0, 0);
    cells.setCell(kGlyphX, 1, c.cp, 0, 0);
    cells.setCell(kWidth - 1, kHeight - 1, c.cp, 0, 0);  // the bottom-right corner
    cells.setCell(kWidth - 2, kHeight - 1, c.cp, 0, 0);  // a mark there shows as U+FFFD
    cells.setCell(kWidth - 1, 0, U'#', 0, 0);            // the row ends where a wrap may go on
    cells.setCell(0, 1, c.cp, 0, 0);
    model.feed(encode(encoder, cells));
    cells.setCell(10, 0, U'X', 0, 0);
    cells.setCell(10, 1, U'Y', 0, 0);
    cells.setCell(0, 2, U'Z', 0, 0);
    model.feed(encode(encoder, cells));

    EXPECT_EQ(model.scrolls(), 0);
    const std::vector<testsupport::ScreenCell> expected =
        testsupport::expectedScreen(encoder.shown(), OutputMode::k256);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const bool mark = term::displayWidth(c.cp) == 0;
        const auto glyph_at = [mark](int gx, int gy) {
          return (gy < 2 && gx == kGlyphX) || (gy == 1 && gx == 0) ||
                 (!mark && gy == kHeight - 1 && gx == kWidth - 2);
        };
        const bool glyph_cell = glyph_at(x, y) || (glyph_at(x - 1, y) && c.terminal_width == 1 &&
                                                   term::displayWidth(c.cp) == 2);
        if (glyph_cell) {
          continue;
        }
        const testsupport::ScreenCell& want =
            expected[static_cast<std::size_t>(y) * kWidth + static_cast<std::size_t>(x)];
        EXPECT_EQ(model.at(x, y).ch, want.ch) << "at (" << x << "," << y << ")";
      }
    }
  }
}

// What the program gives the encoder in an 8-bit locale for a terminal type.
term::GlyphOutput eightBitOutput(const term::Capabilities& caps) {
  return {term::Charset::kEightBit, term::LineDrawingSet(caps.line_drawing_map),
          caps.line_drawing_on, caps.line_drawing_off};
}

std::size_t firstNonAscii(const std::string& bytes) {
  return static_cast<std::size_t>(
      std::find_if(bytes.begin(), bytes.end(), [](char c) { return (c & 0x80) != 0; }) -
      bytes.begin());
}

// One row drawn over a blank screen (then, where given, a second over it):
// the bytes of the last frame. xterm switches G0 (ESC ( 0, ESC ( B), tmux's
// entry shifts to G1 (SO, SI); ansi's SGR-switched set is not used.
TEST(FrameEncoder, EightBitOutputSwitchesTheLineDrawingSetOnlyWhereNeeded) {
  struct Case {
    const char* what;
    const char* term;
    term::Charset charset;
    std::u32string first;
    std::u32string second;  // empty: one frame
    const char* bytes;
    bool libvterm_draws_it = true;  // its DEC set has no arrows
  };
  constexpr term::Charset k8 = term::Charset::kEightBit;
  constexpr term::Charset kUtf8 = term::Charset::kUtf8;
  const Case cases[] = {
      {"xterm: on for the box, off for ASCII", "xterm-256color", k8, U"a\u250C\u2500\u2510b", U"",
       "\x1b[H\x1b(Ba\x1b(0lqk\x1b(Bb"},
      {"tmux: shifts", "tmux-256color", k8, U"a\u250C\u2500\u2510b", U"",
       "\x1b[H\x0f"
       "a\x0elqk\x0f"
       "b"},
      {"no usable set: ASCII stand-ins", "ansi", k8, U"a\u250C\u2500\u2510b\u2502", U"",
       "\x1b[Ha+-+b|"},
      {"UTF-8 ignores the set", "xterm-256color", kUtf8, U"a\u250C\u2500\u2510b", U"",
       "\x1b[Ha\u250C\u2500\u2510b"},
      {"a blank keeps the set", "xterm-256color", k8, U"\u2500 \u2500", U"", "\x1b[H\x1b(0q q"},
      {"arrows xterm's set lacks", "xterm-256color", k8, U"\u2190\u2193\u2191\u2192", U"",
       "\x1b[H\x1b(B<v^>"},
      {"arrows from tmux's set", "tmux-256color", k8, U"+\u2190\u2193\u2191\u2192", U"",
       "\x1b[H\x0f+\x0e,.-+", false},
      {"any other code point", "xterm-256color", k8, U"\u00E9\u4E2Dx\u0301\x1b\uFFFD", U"",
       "\x1b[H\x1b(B??x???"},
      {"the set stays on between frames", "xterm-256color", k8, U"\u2500", U"\u2500\u2500", "q"},
      {"and off", "xterm-256color", k8, U"a", U"ab", "b"},
      {"no rewrite through glyphs of the other set", "xterm-256color", k8, U" aa",
       U"\u2500aa\u2500", "\r\x1b(0q\x1b[4Gq"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const term::Capabilities caps = term::loadCapabilities(c.term, -1);
    term::GlyphOutput output = eightBitOutput(caps);
    output.charset = c.charset;
    FrameEncoder encoder(kPlain, OutputMode::k256, output);
    Terminals terminals(10, 2, false, c.charset, output.line_drawing);
    terminals.feed(caps.line_drawing_enable);
    CellBuffer cells = blank(10, 2);
    std::string bytes = encode(encoder, cells);
    for (const std::u32string& row : {c.first, c.second}) {
      if (row.empty()) {
        continue;
      }
      terminals.feed(bytes);
      for (std::size_t x = 0; x < row.size(); ++x) {
        cells.setCell(static_cast<int>(x), 0, row[x], 0, 0);
      }
      bytes = encode(encoder, cells);
    }
    EXPECT_EQ(bytes, c.bytes);
    if (c.charset == k8) {
      EXPECT_EQ(firstNonAscii(bytes), bytes.size());
    }
    if (c.libvterm_draws_it) {
      expectShows(terminals, bytes, encoder);
    }
  }
}

// The main screen in an 8-bit locale: ASCII only, the boxes drawn from the
// terminal's set, switched on only where a row of box edges follows ASCII
// (a blank row between keeps it on). After an invalidate the switch is
// unknown again, so a repaint sends what the first frame did.
TEST(FrameEncoder, EightBitMainScreenShowsItsBoxesInAsciiBytes) {
  struct Case {
    const char* term;
    std::size_t switches_on;  // 0: drawn with ASCII stand-ins
  };
  const Case cases[] = {{"xterm-256color", 2}, {"tmux-256color", 2}, {"ansi", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term);
    const term::Capabilities caps = term::loadCapabilities(c.term, -1);
    const term::GlyphOutput output = eightBitOutput(caps);
    FrameEncoder encoder({caps.erase_uses_background, true, caps.auto_margins}, OutputMode::k256,
                         output);
    Terminals terminals(80, 24, caps.erase_uses_background, term::Charset::kEightBit,
                        output.line_drawing);
    terminals.feed(caps.line_drawing_enable);
    const CellBuffer picture = testsupport::mainScreenPicture(80, 24);
    const std::string first = encode(encoder, picture);
    EXPECT_EQ(firstNonAscii(first), first.size());
    expectShows(terminals, first, encoder);
    if (c.switches_on == 0) {
      EXPECT_EQ(terminals.vterm.rowText(0).substr(0, 4), "+---");
    } else {
      EXPECT_EQ(terminals.vterm.at(0, 0).ch, U'\u250C');
      EXPECT_EQ(occurrences(first, caps.line_drawing_on), c.switches_on);
    }

    // A lone box: its last glyph leaves the set on, its first needs it on.
    CellBuffer box = blank(3, 3);
    const char32_t rows[3][3] = {{U'\u250C', U'\u2500', U'\u2510'},
                                 {U'\u2502', U' ', U'\u2502'},
                                 {U'\u2514', U'\u2500', U'\u2518'}};
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 3; ++x) {
        box.setCell(x, y, rows[y][x], term::kColorWhite, 0);
      }
    }
    FrameEncoder box_encoder(kPlain, OutputMode::k256, output);
    const std::string box_first = encode(box_encoder, box);
    box_encoder.invalidate();
    EXPECT_EQ(encode(box_encoder, box), box_first);
  }
}

// Random frames of random code points, colours and sizes, each derived from
// the last or drawn anew, in UTF-8 and in 8-bit: after every encode the
// terminals show what the encoder says they show.
TEST(FrameEncoder, RandomFramesAlwaysShowWhatTheEncoderModels) {
  const char32_t interesting[] = {
      U' ',     U'a',    U'~',   0x00,   0x0A,    0x1B,     0x7F,   0x85,   0x9B,   0xD800,
      0x110000, 0xFFFD,  0x00E9, 0x00AD, 0x03A9,  0x0416,   0x2014, 0x2192, 0x2500, 0x2588,
      0x0301,   0x200B,  0x200D, 0xFE0F, 0x1160,  0x4E2D,   0x3042, 0xAC00, 0xFF21, 0x1F600,
      0x1F680,  0x20000, 0x231A, 0x2E80, 0xE0020, 0x10FFFF, 0xFEFF, 0x0E31, 0x1100, 0x2028,
      0x250C,   0x2502,  0x2518, 0x253C, 0x2190,  0x2193,
  };
  std::mt19937 random(20240611);
  const auto pick = [&random](int n) {
    return std::uniform_int_distribution<int>(0, n - 1)(random);
  };
  const auto random_cell = [&]() {
    char32_t cp = 0;
    switch (pick(4)) {
      case 0:
        cp = U'!' + static_cast<char32_t>(pick(94));
        break;
      case 1:
        cp = static_cast<char32_t>(pick(0x110010));
        break;
      default:
        cp = interesting[pick(static_cast<int>(std::size(interesting)))];
        break;
    }
    const Attr colors[] = {0, 1, 2, 8, 9, 16, 17, 200, 256, 257, 511};
    auto fg = static_cast<Attr>(colors[pick(11)] | (pick(3) == 0 ? term::kAttrBold : 0));
    auto bg = colors[pick(11)];
    if (pick(2) == 0) {  // mostly one background, as drawing code does
      bg = term::kColorBlack;
    }
    return Cell{cp, fg, bg};
  };

  const OutputCaps caps_cases[] = {
      kPlain,
      kBce,
      kTerminalLike,
      OutputCaps{.back_color_erase = false, .synchronized_output = true},
      OutputCaps{.back_color_erase = false, .synchronized_output = false, .auto_margins = true},
      OutputCaps{.back_color_erase = true, .synchronized_output = true, .auto_margins = true},
  };
  // xterm's set, as the built-in one: libvterm draws all of it.
  const term::GlyphOutput eight_bit = eightBitOutput(term::builtinCapabilities());
  for (const term::GlyphOutput& glyphs : {term::GlyphOutput{}, eight_bit}) {
    for (const OutputCaps caps : caps_cases) {
      SCOPED_TRACE(testing::Message()
                   << "bce " << caps.back_color_erase << " am " << caps.auto_margins << " 8-bit "
                   << (glyphs.charset == term::Charset::kEightBit));
      FrameEncoder encoder(caps, OutputMode::k256, glyphs);
      int width = 1 + pick(30);
      int height = 1 + pick(8);
      Terminals terminals(width, height, caps.back_color_erase, glyphs.charset,
                          glyphs.line_drawing);
      CellBuffer cells;
      cells.reset(width, height);
      for (int frame = 0; frame < 400; ++frame) {
        const int event = pick(40);
        if (event == 0) {
          width = 1 + pick(30);
          height = 1 + pick(8);
          cells.reset(width, height, random_cell());
          terminals.resize(width, height);
        } else if (event == 1) {
          encoder.invalidate();
          terminals.feed("\x1b[H\x1b[44m#");  // someone else drew
        } else if (event == 2) {
          terminals.mode = pick(2) == 0 ? OutputMode::k256 : OutputMode::kNormal;
          encoder.setOutputMode(terminals.mode);
        }
        const int changes = pick(4) == 0 ? width * height : 1 + pick(6);
        for (int i = 0; i < changes; ++i) {
          const Cell cell = random_cell();
          cells.setCell(pick(width), pick(height), cell.ch, cell.fg, cell.bg);
        }
        const std::string bytes = encode(encoder, cells);
        ASSERT_EQ(encoder.shown(), cells);
        SCOPED_TRACE(testing::Message() << "frame " << frame);
        expectShows(terminals, bytes, encoder);
        if (glyphs.charset == term::Charset::kEightBit) {
          ASSERT_EQ(firstNonAscii(bytes), bytes.size());
        }
        ASSERT_FALSE(testing::Test::HasFailure());
      }
    }
  }
}

}  // namespace
