/*
 * Measures how fast terminal input is decoded and how fast paste text is scanned, as bytes per
 * second over one shared input. buildInput repeats a fixed mix of text and escape sequences; both
 * decode benchmarks hand it to decodeAll, one with a default decoder and one with a decoder given
 * a generated key table, so their difference shows what the table costs. The paste benchmark runs
 * the same bytes through scanPaste in blocks. Input and table are built before the timed loops.
 */
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "term/pure/input_decoder.h"

namespace {

// What a session of typing and moving around sends: mostly ASCII, some
// accented and wide text, arrows plain and with modifiers, the odd F-key.
constexpr std::string_view kTypingMix[] = {
    "the quick brown fox jumps over the lazy dog ",
    "\x1B[A",
    "h\xC3\xA9llo w\xC3\xB6rld \xE2\x86\x90\xE2\x86\x92 ",
    "\x1B[1;5C",
    "\x1B[1;2D",
    "\xE4\xBD\xA0\xE5\xA5\xBD \xF0\x9F\x98\x80 ",
    "\x1BOB",
    "\x1B[3~",
    "\r",
    "\x1B[15;5~",
    "\x1B\x1B[1;5A",
    "mov acc, 1\r",
};

constexpr std::size_t kTargetSize = std::size_t{64} * 1024;

// The size is tested only between whole rounds of the mix, so the input never ends inside a
// sequence. One round is 125 bytes, so 525 rounds give 65625 bytes, slightly over the target.
std::string buildInput() {
  std::string input;
  while (input.size() < kTargetSize) {
    for (const std::string_view piece : kTypingMix) {
      input += piece;
    }
  }
  return input;
}

// About the size of a terminfo entry's key table: every special key, plain
// and with each modifier combination, so every ESC scans the lot.
std::vector<term::KeyString> terminfoSizedTable() {
  struct Special {
    char letter;
    std::uint16_t key;
  };
  constexpr Special kSpecials[] = {{'A', term::kKeyUp},    {'B', term::kKeyDown},
                                   {'C', term::kKeyRight}, {'D', term::kKeyLeft},
                                   {'H', term::kKeyHome},  {'F', term::kKeyEnd}};
  constexpr int kFunctionKeyNumbers[] = {11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 23, 24};
  constexpr int kFirstModifierParam = 2;
  constexpr int kLastModifierParam = 8;
  std::vector<term::KeyString> keys;
  for (const Special& s : kSpecials) {
    keys.push_back({std::string("\x1BO") + s.letter, s.key, 0});
    for (int m = kFirstModifierParam; m <= kLastModifierParam; ++m) {
      // The modifier value is the parameter less one: m = 5 with 'C' gives "\x1B[1;5C" as
      // kKeyRight with modifiers 4.
      keys.push_back(
          {"\x1B[1;" + std::to_string(m) + s.letter, s.key, static_cast<std::uint8_t>(m - 1)});
    }
  }
  // Key codes count up from kKeyF1 in list order, not from the number sent: 15 is fifth and gets
  // kKeyF1 + 4. These twelve plain entries bring the table to 60.
  std::uint16_t f_key = term::kKeyF1;
  for (const int number : kFunctionKeyNumbers) {
    keys.push_back({"\x1B[" + std::to_string(number) + "~", f_key++, 0});
  }
  return keys;
}

void decodeAll(benchmark::State& state, const term::InputDecoder& decoder) {
  const std::string input = buildInput();
  const std::span<const unsigned char> bytes(reinterpret_cast<const unsigned char*>(input.data()),
                                             input.size());
  for (auto _ : state) {
    std::span<const unsigned char> rest = bytes;
    std::uint64_t events = 0;
    // Ends only if each decode of a non-empty rest consumes at least one byte, and subspan needs
    // consumed to stay within rest.
    while (!rest.empty()) {
      const term::DecodeResult r = decoder.decode(rest, true);
      events += r.event ? 1U : 0U;
      rest = rest.subspan(r.consumed);
    }
    benchmark::DoNotOptimize(events);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(input.size()));
}
void BM_DecodeTypingMix(benchmark::State& state) {
  decodeAll(state, term::InputDecoder());
}
BENCHMARK(BM_DecodeTypingMix);

void BM_DecodeTypingMixWithTerminfoKeys(benchmark::State& state) {
  decodeAll(state, term::InputDecoder(terminfoSizedTable()));
}
BENCHMARK(BM_DecodeTypingMixWithTerminfoKeys);

// A paste's text goes through scanPaste only, a read's worth at a time.
void BM_SkipPaste(benchmark::State& state) {
  constexpr std::size_t kRead = 4096;
  const std::string input = buildInput();
  const std::span<const unsigned char> bytes(reinterpret_cast<const unsigned char*>(input.data()),
                                             input.size());
  for (auto _ : state) {
    std::size_t skipped = 0;
    for (std::size_t at = 0; at < bytes.size(); at += kRead) {
      // The offset moves on by kRead whatever was consumed, so each block is scanned on its own.
      // The min keeps the last one, 89 bytes, within the input.
      skipped += term::scanPaste(bytes.subspan(at, std::min(kRead, bytes.size() - at))).consumed;
    }
    benchmark::DoNotOptimize(skipped);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(input.size()));
}
BENCHMARK(BM_SkipPaste);

}  // namespace
