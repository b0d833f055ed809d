#include "bench/compare/report.h"

#include <algorithm>
#include <sstream>

namespace ptymeasure {
namespace {

constexpr int kRatioDecimals = 2;

std::string fixed(double value, int decimals) {
  std::ostringstream out;
  out.setf(std::ios::fixed);
  out.precision(decimals);
  out << value;
  return out.str();
}

std::string cell(const Figure& figure, Subject subject) {
  const auto median = Median(figure.samples[subject]);
  if (!median) {
    return "failed";
  }
  std::string text = fixed(*median, figure.decimals);
  const int failed = figure.failed_runs[subject];
  if (failed > 0) {
    const auto total = figure.samples[subject].size() + static_cast<std::size_t>(failed);
    text += " (" + std::to_string(figure.samples[subject].size()) + " of " + std::to_string(total) +
            " runs)";
  }
  return text;
}

std::string ratio(const Figure& figure) {
  const auto a = Median(figure.samples[kSubjectA]);
  const auto b = Median(figure.samples[kSubjectB]);
  if (!a || !b) {
    return "n/a";
  }
  if (*b == 0.0) {
    return *a == 0.0 ? "n/a (both 0)" : "n/a";
  }
  return fixed(*a / *b, kRatioDecimals);
}

}  // namespace

std::optional<double> Median(std::vector<double> values) {
  if (values.empty()) {
    return std::nullopt;
  }
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  if (values.size() % 2 == 1) {
    return values[middle];
  }
  return (values[middle - 1] + values[middle]) / 2.0;
}

std::string MarkdownTable(const std::vector<Figure>& figures,
                          const std::array<std::string, kSubjectCount>& labels) {
  std::string table = "| Figure | " + labels[kSubjectA] + " | " + labels[kSubjectB] + " | " +
                      labels[kSubjectA] + " / " + labels[kSubjectB] + " |\n";
  table += "|---|---:|---:|---:|\n";
  for (const Figure& figure : figures) {
    table += "| " + figure.name + " | " + cell(figure, kSubjectA) + " | " +
             cell(figure, kSubjectB) + " | " + ratio(figure) + " |\n";
  }
  return table;
}

}  // namespace ptymeasure
