// Samples gathered per figure and the Markdown table made from their medians.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace ptymeasure {

// Index of a program among those measured; the first is the one compared.
using Subject = std::size_t;

struct Figure {
  std::string name;
  int decimals = 0;
  std::vector<std::vector<double>> samples;  // per subject
  std::vector<int> failed_runs;              // per subject: runs that should have given a sample
  std::optional<double> minimal;             // the minimal stream's value, for byte figures
};

std::optional<double> Median(std::vector<double> values);

// One row per figure: each program's median ("-" where it was not measured,
// "failed" where no run gave one), the minimal stream (or "-"),
// then the first program's median over each other program's.
std::string MarkdownTable(const std::vector<Figure>& figures,
                          const std::vector<std::string>& labels);

}  // namespace ptymeasure
