/*
 * Turns samples into a Markdown table by reducing each subject's runs to a median. MarkdownTable
 * builds the header from the labels, then takes the texts of each row from cell and ratio. A
 * Subject indexes labels, samples and failed_runs alike, so both vectors of a figure need an entry
 * for each label.
 */
#include "bench/compare/report.h"

#include <algorithm>
#include <cstdio>

namespace ptymeasure {
namespace {

constexpr int kRatioDecimals = 2;

std::string fixed(double value, int decimals) {
  // The first call only measures; the second also writes a terminating null, which lands on the
  // string's own terminator.
  const int length = std::snprintf(nullptr, 0, "%.*f", decimals, value);
  std::string text(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
  std::snprintf(text.data(), text.size() + 1, "%.*f", decimals, value);
  return text;
}

std::string cell(const Figure& figure, Subject subject) {
  const auto median = Median(figure.samples[subject]);
  if (!median) {
    return figure.failed_runs[subject] > 0 ? "failed" : "-";  // "-": not measured
  }
  std::string text = fixed(*median, figure.decimals);
  const int failed = figure.failed_runs[subject];
  if (failed > 0) {
    // Failed runs leave no sample, so 4 samples and 1 failure read "(4 of 5 runs)" after the
    // median.
    const auto total = figure.samples[subject].size() + static_cast<std::size_t>(failed);
    text += " (" + std::to_string(figure.samples[subject].size()) + " of " + std::to_string(total) +
            " runs)";
  }
  return text;
}

std::string ratio(const Figure& figure, Subject other) {
  const auto a = Median(figure.samples[0]);
  const auto b = Median(figure.samples[other]);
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
  // For 5 sorted values this is index 2, the median itself; for 4 it is also 2, and indexes 1 and
  // 2 are averaged.
  const std::size_t middle = values.size() / 2;
  if (values.size() % 2 == 1) {
    return values[middle];
  }
  return (values[middle - 1] + values[middle]) / 2.0;
}

std::string MarkdownTable(const std::vector<Figure>& figures,
                          const std::vector<std::string>& labels) {
  std::string head = "| Figure |";
  std::string rule = "|---|";
  for (const std::string& label : labels) {
    head += " " + label + " |";
    rule += "---:|";
  }
  head += " minimal stream |";
  rule += "---:|";
  // Starts at 1 because subject 0 is the numerator; the row loop below must keep the same column
  // order.
  for (Subject other = 1; other < labels.size(); ++other) {
    head += " " + labels[0] + " / " + labels[other] + " |";
    rule += "---:|";
  }
  std::string table = head + "\n" + rule + "\n";
  for (const Figure& figure : figures) {
    table += "| " + figure.name + " |";
    for (Subject subject = 0; subject < labels.size(); ++subject) {
      table += " " + cell(figure, subject) + " |";
    }
    table += " " + (figure.minimal ? fixed(*figure.minimal, figure.decimals) : "-") + " |";
    for (Subject other = 1; other < labels.size(); ++other) {
      table += " " + ratio(figure, other) + " |";
    }
    table += "\n";
  }
  return table;
}

}  // namespace ptymeasure
