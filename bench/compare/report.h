// Samples gathered per figure and the Markdown table made from their medians.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace ptymeasure {

// Index of the program in a Figure's per-program arrays.
enum Subject : std::size_t { kSubjectA = 0, kSubjectB = 1 };
constexpr std::size_t kSubjectCount = 2;

struct Figure {
  std::string name;
  int decimals = 0;
  std::array<std::vector<double>, kSubjectCount> samples{};
  std::array<int, kSubjectCount> failed_runs{};  // runs that should have given a sample
};

std::optional<double> Median(std::vector<double> values);

// One row per figure: A's median, B's median, and A/B.
std::string MarkdownTable(const std::vector<Figure>& figures,
                          const std::array<std::string, kSubjectCount>& labels);

}  // namespace ptymeasure
