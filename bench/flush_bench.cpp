// The output side of the terminal layer: what a flush costs in time and bytes.
#include <benchmark/benchmark.h>

#include <string>

#include "term/cell_buffer.h"
#include "term/pure/frame_encoder.h"
#include "tests/support/enter_sequence.h"
#include "tests/support/main_screen_picture.h"

namespace {

// A terminal with back-colour erase, synchronized output and automatic
// margins, as xterm-256color is.
constexpr term::OutputCaps kCaps{
    .back_color_erase = true, .synchronized_output = true, .auto_margins = true};

constexpr double kCellsPerKilocell = 1000.0;

void setTimePerKilocell(benchmark::State& state, const term::CellBuffer& cells) {
  state.counters["time_per_kcell"] = benchmark::Counter(
      static_cast<double>(cells.cells().size()) / kCellsPerKilocell,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The redraw of an unchanged picture, sixteen times a second in the program.
void BM_FlushUnchanged(benchmark::State& state) {
  const auto width = static_cast<int>(state.range(0));
  const auto height = static_cast<int>(state.range(1));
  const term::CellBuffer cells = testsupport::mainScreenPicture(width, height);
  term::FrameEncoder encoder(kCaps);
  std::string out;
  encoder.encode(cells, out);
  for (auto _ : state) {
    out.clear();
    encoder.encode(cells, out);
    benchmark::DoNotOptimize(out.data());
  }
  if (!out.empty()) {
    state.SkipWithError("an unchanged frame sent bytes");
  }
  setTimePerKilocell(state, cells);
}
BENCHMARK(BM_FlushUnchanged)->Args({80, 24})->Args({300, 100});

// One idle tick as the program runs it: clear the back buffer, draw the main
// screen again, flush the unchanged frame. What it costs must not grow with
// the blank rows the clear adds.
void BM_IdleTick(benchmark::State& state) {
  const auto width = static_cast<int>(state.range(0));
  const auto height = static_cast<int>(state.range(1));
  const term::Cell background{term::kSpace, term::kColorDefault,
                              testsupport::kMainScreenBackground};
  term::CellBuffer back(width, height);
  term::FrameEncoder encoder(kCaps);
  std::string out;
  back.fill(background);
  testsupport::drawMainScreenPicture(back);
  encoder.encode(back, out);
  for (auto _ : state) {
    out.clear();
    back.fill(background);
    testsupport::drawMainScreenPicture(back);
    encoder.encode(back, out);
    benchmark::DoNotOptimize(out.data());
  }
  if (!out.empty()) {
    state.SkipWithError("an unchanged frame sent bytes");
  }
  setTimePerKilocell(state, back);
}
BENCHMARK(BM_IdleTick)->Args({80, 24})->Args({200, 60})->Args({1000, 300});

// Every cell differs from the frame before: glyphs, colours and bold change.
void BM_FlushEveryCellChanged(benchmark::State& state) {
  const auto width = static_cast<int>(state.range(0));
  const auto height = static_cast<int>(state.range(1));
  term::CellBuffer frames[2] = {term::CellBuffer(width, height), term::CellBuffer(width, height)};
  constexpr int kAlphabet = 26;
  constexpr int kColors = 16;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int i = x + y;
      const auto fg = static_cast<term::Attr>(1 + (i / 7) % kColors);
      const auto bg = static_cast<term::Attr>(1 + (i / 11) % kColors);
      frames[0].setCell(x, y, U'a' + static_cast<char32_t>(i % kAlphabet), fg, bg);
      frames[1].setCell(x, y, U'A' + static_cast<char32_t>(i % kAlphabet),
                        static_cast<term::Attr>(fg | term::kAttrBold),
                        static_cast<term::Attr>(1 + bg % kColors));
    }
  }
  term::FrameEncoder encoder(kCaps);
  std::string out;
  encoder.encode(frames[1], out);
  std::size_t frame = 0;
  double bytes = 0;
  for (auto _ : state) {
    out.clear();
    encoder.encode(frames[frame], out);
    frame ^= 1;
    bytes += static_cast<double>(out.size());
  }
  state.counters["bytes_per_frame"] = benchmark::Counter(bytes, benchmark::Counter::kAvgIterations);
  setTimePerKilocell(state, frames[0]);
}
BENCHMARK(BM_FlushEveryCellChanged)->Args({80, 24})->Args({300, 100});

// The program's first frame: the main screen's boxes over an erased screen.
void BM_MainScreenFirstFrame(benchmark::State& state) {
  const term::CellBuffer cells = testsupport::mainScreenPicture(80, 24);
  std::string out;
  for (auto _ : state) {
    term::FrameEncoder encoder(kCaps);
    out.clear();
    encoder.encode(cells, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes_with_enter"] =
      static_cast<double>(out.size() + testsupport::kEnterSequenceBytes);
}
BENCHMARK(BM_MainScreenFirstFrame);

// The repaint after the terminal grows from 80x24 to 200x60.
void BM_MainScreenResize(benchmark::State& state) {
  const term::CellBuffer small = testsupport::mainScreenPicture(80, 24);
  const term::CellBuffer large = testsupport::mainScreenPicture(200, 60);
  std::string out;
  for (auto _ : state) {
    state.PauseTiming();
    term::FrameEncoder encoder(kCaps);
    encoder.encode(small, out);
    out.clear();
    state.ResumeTiming();
    encoder.encode(large, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = static_cast<double>(out.size());
}
BENCHMARK(BM_MainScreenResize);

}  // namespace
