// Runs full-screen programs in pseudo-terminals, alternately, and prints for
// each terminal type a Markdown table comparing their output volume,
// latency, CPU and memory, with the minimal stream's bytes beside them.
//
//   pty_measure [--rounds N] [--idle-seconds S] [--short-runs K]
//               [--terms T1,T2,...] [--labels A,B,...] PROGRAM_A PROGRAM_B...
//
// Each round runs, for every terminal type and every program in turn (the
// first one to go changing from round to round): a long run at each size
// (first frame, an idle window, peak memory, Esc), for the first program a
// long run with the log linked to /dev/null, and K short runs at each size
// (first frame, at the small size a resize to the large one, Ctrl+C). Every
// program gets a fresh pty and working directory; figures count only from
// runs that exited with status 0. The first program is the one compared.
//
// Exit status: 0 when every run ended cleanly, 1 when some run failed (its
// figures are left out and the table says so), 2 on a usage error, 130 when
// interrupted.
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bench/compare/minimal_stream.h"
#include "bench/compare/pty_child.h"
#include "bench/compare/report.h"
#include "tests/support/proc_stats.h"

namespace ptymeasure {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr TermSize kSmall{80, 24};
constexpr TermSize kLarge{200, 60};
constexpr std::array<TermSize, 2> kSizes{kSmall, kLarge};

// A burst of output is over once nothing more has come for this long; every
// program redraws every 60 ms, so an unchanged redraw must stay silent
// for more than three ticks.
constexpr auto kQuietGap = milliseconds(200);
constexpr auto kBurstCap = seconds(5);
constexpr auto kExitLimit = seconds(2);

constexpr unsigned char kEsc = 0x1b;
constexpr unsigned char kCtrlC = 0x03;

constexpr int kDefaultRounds = 3;
constexpr int kDefaultIdleSeconds = 5;
constexpr int kDefaultShortRuns = 3;
constexpr const char* kDefaultTerms = "xterm-256color,tmux-256color,linux";

constexpr int kStatusFailedRuns = 1;
constexpr int kStatusUsage = 2;
constexpr int kStatusInterrupted = 130;

constexpr double kPercent = 100.0;
constexpr Subject kCompared = 0;

enum FigureId : std::size_t {
  kFirstFrameSmall,
  kFirstFrameLarge,
  kResizeBytes,
  kIdleBytesSmall,
  kIdleBytesLarge,
  kStartSmall,
  kStartLarge,
  kEscExit,
  kCtrlCExit,
  kIdleCpuSmall,
  kIdleCpuLarge,
  kIdleCpuDevNull,
  kPeakRssSmall,
  kPeakRssLarge,
  kFigureCount
};

struct Options {
  int rounds = kDefaultRounds;
  int idle_seconds = kDefaultIdleSeconds;
  int short_runs = kDefaultShortRuns;
  std::vector<std::string> terms;
  std::vector<std::string> labels;
  std::vector<std::filesystem::path> programs;
};

std::string sizeText(TermSize size) {
  return std::to_string(size.cols) + "x" + std::to_string(size.rows);
}

double toMs(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}
double toSeconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

bool exitedCleanly(int wait_status) {
  return WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0;
}

std::vector<std::string> splitCommas(std::string_view text) {
  std::vector<std::string> parts;
  while (true) {
    const auto comma = text.find(',');
    parts.emplace_back(text.substr(0, comma));
    if (comma == std::string_view::npos) {
      return parts;
    }
    text.remove_prefix(comma + 1);
  }
}

// A session's figures, kept back until the program has exited cleanly.
struct Pending {
  std::vector<std::pair<FigureId, double>> samples;
  void add(FigureId id, double value) { samples.emplace_back(id, value); }
};

// Why a session produced no figures.
struct SessionFailed {
  std::string reason;
};

// One terminal type's figures and what its minimal stream costs.
struct TermFigures {
  std::string term;
  std::vector<Figure> figures;
  std::vector<int> unsettled;  // per subject
};

class Comparison {
 public:
  explicit Comparison(Options options) : options_(std::move(options)) {
    for (const std::string& term : options_.terms) {
      tables_.push_back(TermFigures{term, nameFigures(), std::vector<int>(subjectCount(), 0)});
      addMinimalStream(tables_.back());
    }
  }

  void run() {
    for (int round = 1; round <= options_.rounds; ++round) {
      round_ = round;
      for (TermFigures& table : tables_) {
        const std::vector<Subject> order = turnOrder();
        for (std::size_t s = 0; s < kSizes.size(); ++s) {
          for (Subject subject : order) {
            idleSession(table, subject, s, LogTarget::kRealFile);
          }
        }
        idleSession(table, kCompared, 0, LogTarget::kDevNull);
        for (int repeat = 0; repeat < options_.short_runs; ++repeat) {
          for (std::size_t s = 0; s < kSizes.size(); ++s) {
            for (Subject subject : order) {
              shortSession(table, subject, s);
            }
          }
        }
      }
    }
  }

  void print() const {
    std::printf(
        "Medians over %d round(s), the programs alternating; idle window %d s. "
        "The minimal stream is computed from each terminal type's terminfo entry.\n",
        options_.rounds, options_.idle_seconds);
    for (const TermFigures& table : tables_) {
      std::printf("\n#### TERM=%s\n\n", table.term.c_str());
      std::fputs(MarkdownTable(table.figures, options_.labels).c_str(), stdout);
      printLogShare(table);
      for (Subject subject = 0; subject < subjectCount(); ++subject) {
        if (table.unsettled[subject] > 0) {
          std::printf(
              "\nNote: %s's first frame never went quiet for %lld ms in %d runs; "
              "its first-frame figures then stop at the %lld s cap.\n",
              options_.labels[subject].c_str(), static_cast<long long>(kQuietGap.count()),
              table.unsettled[subject], static_cast<long long>(kBurstCap.count()));
        }
      }
    }
  }

  bool anyFailed() const { return failures_ > 0; }

 private:
  std::size_t subjectCount() const { return options_.programs.size(); }

  // Every program goes first in turn, so none always meets a cold or a warm
  // machine.
  std::vector<Subject> turnOrder() const {
    std::vector<Subject> order;
    for (Subject i = 0; i < subjectCount(); ++i) {
      order.push_back((i + static_cast<Subject>(round_ - 1)) % subjectCount());
    }
    return order;
  }

  std::vector<Figure> nameFigures() const {
    const std::string small = sizeText(kSmall);
    const std::string large = sizeText(kLarge);
    const std::string idle = std::to_string(options_.idle_seconds) + " s";
    std::vector<Figure> figures(kFigureCount);
    auto define = [&](FigureId id, std::string name, int decimals) {
      figures[id].name = std::move(name);
      figures[id].decimals = decimals;
      figures[id].samples.assign(subjectCount(), {});
      figures[id].failed_runs.assign(subjectCount(), 0);
    };
    define(kFirstFrameSmall, "First frame, " + small + " (bytes)", 0);
    define(kFirstFrameLarge, "First frame, " + large + " (bytes)", 0);
    define(kResizeBytes, "Repaint after resize " + small + " to " + large + " (bytes)", 0);
    define(kIdleBytesSmall, "Idle output, " + small + " (bytes/s)", 1);
    define(kIdleBytesLarge, "Idle output, " + large + " (bytes/s)", 1);
    define(kStartSmall, "Start to end of first frame, " + small + " (ms)", 1);
    define(kStartLarge, "Start to end of first frame, " + large + " (ms)", 1);
    define(kEscExit, "Esc to exit, both sizes (ms)", 1);
    define(kCtrlCExit, "Ctrl+C to exit, both sizes (ms)", 1);
    define(kIdleCpuSmall, "CPU over " + idle + " idle, " + small + ", log to a file (ms)", 1);
    define(kIdleCpuLarge, "CPU over " + idle + " idle, " + large + ", log to a file (ms)", 1);
    define(kIdleCpuDevNull, "CPU over " + idle + " idle, " + small + ", log to /dev/null (ms)", 1);
    define(kPeakRssSmall, "Peak resident memory, " + small + " (KiB)", 0);
    define(kPeakRssLarge, "Peak resident memory, " + large + " (KiB)", 0);
    return figures;
  }

  static void addMinimalStream(TermFigures& table) {
    const TerminalStrings t = LoadTerminal(table.term);
    auto bytes = [](const std::string& stream) { return static_cast<double>(stream.size()); };
    table.figures[kFirstFrameSmall].minimal = bytes(MinimalFirstFrame(t, kSmall.cols, kSmall.rows));
    table.figures[kFirstFrameLarge].minimal = bytes(MinimalFirstFrame(t, kLarge.cols, kLarge.rows));
    table.figures[kResizeBytes].minimal = bytes(MinimalRepaint(t, kLarge.cols, kLarge.rows));
    table.figures[kIdleBytesSmall].minimal = 0.0;
    table.figures[kIdleBytesLarge].minimal = 0.0;
  }

  // Starts the program and waits for its first frame; throws SessionFailed.
  static Burst awaitFirstFrame(PtyChild& child, TermFigures& table, Subject subject) {
    const Burst first = child.awaitFirstBurst(kQuietGap, kBurstCap);
    if (child.exited()) {
      throw SessionFailed{DescribeWaitStatus(child.waitStatus()) + " during its first frame"};
    }
    if (first.bytes == 0) {
      throw SessionFailed{"sent nothing within " + std::to_string(kBurstCap.count()) + " s"};
    }
    if (!first.settled) {
      ++table.unsettled[subject];
    }
    return first;
  }

  static ExitTiming endWith(PtyChild& child, unsigned char key, const char* key_name) {
    if (child.exited()) {
      throw SessionFailed{DescribeWaitStatus(child.waitStatus()) + " before " + key_name};
    }
    const auto timing = child.sendAndAwaitExit(key, kExitLimit);
    if (!timing) {
      throw SessionFailed{"still running " + std::to_string(kExitLimit.count()) + " s after " +
                          key_name + " (killed)"};
    }
    if (!exitedCleanly(timing->wait_status)) {
      throw SessionFailed{DescribeWaitStatus(timing->wait_status) + " after " + key_name};
    }
    return *timing;
  }

  // First frame, an idle window, peak memory, then Esc.
  void idleSession(TermFigures& table, Subject subject, std::size_t size_index, LogTarget log) {
    const TermSize size = kSizes[size_index];
    const bool devnull = log == LogTarget::kDevNull;
    const bool small = size_index == 0;
    std::vector<FigureId> produced;
    if (devnull) {
      produced = {kIdleCpuDevNull};
    } else if (small) {
      produced = {kFirstFrameSmall, kIdleBytesSmall, kStartSmall,
                  kEscExit,         kIdleCpuSmall,   kPeakRssSmall};
    } else {
      produced = {kFirstFrameLarge, kIdleBytesLarge, kStartLarge,
                  kEscExit,         kIdleCpuLarge,   kPeakRssLarge};
    }
    const std::string what =
        sizeText(size) + (devnull ? " idle, log to /dev/null" : " idle, then Esc");
    session(table, subject, what, produced, [&](Pending& pending) {
      PtyChild child(options_.programs[subject], table.term, size, log);
      const Burst first = awaitFirstFrame(child, table, subject);

      const auto bytes_before = child.bytesSoFar();
      const auto cpu_before = testsupport::cpuTime(child.pid());
      const auto idle_from = Clock::now();
      child.drainUntil(idle_from + seconds(options_.idle_seconds));
      const auto idle_to = Clock::now();
      if (child.exited()) {
        throw SessionFailed{DescribeWaitStatus(child.waitStatus()) + " while idle"};
      }
      const auto cpu_after = testsupport::cpuTime(child.pid());
      const auto peak = testsupport::peakResidentKib(child.pid());
      const auto idle_bytes = static_cast<double>(child.bytesSoFar() - bytes_before);
      const ExitTiming exit = endWith(child, kEsc, "Esc");

      if (!cpu_before || !cpu_after || !peak) {
        throw SessionFailed{"could not read /proc for pid " + std::to_string(child.pid())};
      }
      const double cpu_ms = toMs(*cpu_after - *cpu_before);
      if (devnull) {
        pending.add(kIdleCpuDevNull, cpu_ms);
        return;
      }
      pending.add(small ? kFirstFrameSmall : kFirstFrameLarge, static_cast<double>(first.bytes));
      pending.add(small ? kIdleBytesSmall : kIdleBytesLarge,
                  idle_bytes / toSeconds(idle_to - idle_from));
      pending.add(small ? kStartSmall : kStartLarge, toMs(first.last_byte_at - child.startedAt()));
      pending.add(kEscExit, toMs(exit.key_to_exit));
      pending.add(small ? kIdleCpuSmall : kIdleCpuLarge, cpu_ms);
      pending.add(small ? kPeakRssSmall : kPeakRssLarge, static_cast<double>(*peak));
    });
  }

  // A short run: the first frame, at the small size also the repaint after
  // growing to the large one, then Ctrl+C. These add start-up samples too.
  void shortSession(TermFigures& table, Subject subject, std::size_t size_index) {
    const TermSize size = kSizes[size_index];
    const bool small = size_index == 0;
    std::vector<FigureId> produced = {small ? kFirstFrameSmall : kFirstFrameLarge,
                                      small ? kStartSmall : kStartLarge, kCtrlCExit};
    if (small) {
      produced.push_back(kResizeBytes);
    }
    const std::string what =
        sizeText(size) + (small ? " to " + sizeText(kLarge) : std::string()) + ", then Ctrl+C";
    session(table, subject, what, produced, [&](Pending& pending) {
      PtyChild child(options_.programs[subject], table.term, size, LogTarget::kRealFile);
      const Burst first = awaitFirstFrame(child, table, subject);
      std::optional<Burst> repaint;
      if (small) {
        child.resize(kLarge);
        repaint = child.awaitBurst(kQuietGap, kBurstCap);
        if (child.exited()) {
          throw SessionFailed{DescribeWaitStatus(child.waitStatus()) + " after the resize"};
        }
        if (repaint->bytes == 0) {
          throw SessionFailed{"sent nothing after the resize"};
        }
      }
      const ExitTiming exit = endWith(child, kCtrlC, "Ctrl+C");
      pending.add(small ? kFirstFrameSmall : kFirstFrameLarge, static_cast<double>(first.bytes));
      pending.add(small ? kStartSmall : kStartLarge, toMs(first.last_byte_at - child.startedAt()));
      pending.add(kCtrlCExit, toMs(exit.key_to_exit));
      if (repaint) {
        pending.add(kResizeBytes, static_cast<double>(repaint->bytes));
      }
    });
  }

  template <class Body>
  void session(TermFigures& table, Subject subject, const std::string& what,
               const std::vector<FigureId>& produced, Body body) {
    std::fprintf(stderr, "round %d, %s: %s, %s\n", round_, table.term.c_str(),
                 options_.labels[subject].c_str(), what.c_str());
    Pending pending;
    try {
      body(pending);
    } catch (const SessionFailed& failed) {
      recordFailure(table, subject, what, failed.reason, produced);
      return;
    } catch (const std::exception& error) {
      recordFailure(table, subject, what, error.what(), produced);
      return;
    }
    for (const auto& [id, value] : pending.samples) {
      table.figures[id].samples[subject].push_back(value);
    }
  }

  void recordFailure(TermFigures& table, Subject subject, const std::string& what,
                     const std::string& reason, const std::vector<FigureId>& produced) {
    ++failures_;
    std::fprintf(stderr, "pty_measure: round %d, %s, %s, %s: %s\n", round_, table.term.c_str(),
                 options_.labels[subject].c_str(), what.c_str(), reason.c_str());
    for (FigureId id : produced) {
      ++table.figures[id].failed_runs[subject];
    }
  }

  // The cost of the log the first program writes on every redraw: the same
  // idle window with the log file against the log linked to /dev/null.
  void printLogShare(const TermFigures& table) const {
    const auto with_file = Median(table.figures[kIdleCpuSmall].samples[kCompared]);
    const auto with_null = Median(table.figures[kIdleCpuDevNull].samples[kCompared]);
    if (!with_file || !with_null || *with_file <= 0.0) {
      return;
    }
    const double share = (*with_file - *with_null) / *with_file * kPercent;
    std::printf(
        "\nLog writes: %s's idle CPU at %s is %.1f ms with vornsim_log a file and %.1f ms with "
        "it linked to /dev/null; the difference, %.1f ms (%.0f%%), is what writing the file "
        "costs beyond the open/write/close calls themselves.\n",
        options_.labels[kCompared].c_str(), sizeText(kSmall).c_str(), *with_file, *with_null,
        *with_file - *with_null, share);
  }

  Options options_;
  std::vector<TermFigures> tables_;
  int failures_ = 0;
  int round_ = 0;
};

[[noreturn]] void usage(const char* message) {
  std::fprintf(stderr,
               "pty_measure: %s\n"
               "usage: pty_measure [--rounds N] [--idle-seconds S] [--short-runs K]\n"
               "                   [--terms T1,T2,...] [--labels A,B,...] PROGRAM_A PROGRAM_B...\n",
               message);
  std::exit(kStatusUsage);
}

int positiveInt(std::string_view text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value <= 0) {
    usage("expected a positive whole number");
  }
  return value;
}

std::filesystem::path executable(std::string_view text) {
  std::error_code error;
  auto path = std::filesystem::absolute(std::filesystem::path(text), error);
  if (error || access(path.c_str(), X_OK) != 0) {
    usage(("not an executable program: " + std::string(text)).c_str());
  }
  return path;
}

Options parseOptions(int argc, char** argv) {
  Options options;
  std::string_view terms = kDefaultTerms;
  std::optional<std::string_view> labels;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--rounds" && has_value) {
      options.rounds = positiveInt(argv[++i]);
    } else if (arg == "--idle-seconds" && has_value) {
      options.idle_seconds = positiveInt(argv[++i]);
    } else if (arg == "--short-runs" && has_value) {
      options.short_runs = positiveInt(argv[++i]);
    } else if (arg == "--terms" && has_value) {
      terms = argv[++i];
    } else if (arg == "--labels" && has_value) {
      labels = argv[++i];
    } else if (arg.starts_with("--")) {
      usage(("unknown option or missing value: " + std::string(arg)).c_str());
    } else {
      options.programs.push_back(executable(arg));
    }
  }
  if (options.programs.size() < 2) {
    usage("expected at least two programs");
  }
  options.terms = splitCommas(terms);
  for (const std::string& term : options.terms) {
    if (term.empty()) {
      usage("--terms takes terminal types separated by commas");
    }
  }
  if (labels) {
    options.labels = splitCommas(*labels);
  } else {
    for (const std::filesystem::path& program : options.programs) {
      options.labels.push_back(program.filename().string());
    }
  }
  if (options.labels.size() != options.programs.size()) {
    usage("--labels needs one name per program");
  }
  return options;
}

}  // namespace
}  // namespace ptymeasure

int main(int argc, char** argv) {
  using namespace ptymeasure;
  try {
    Comparison comparison(parseOptions(argc, argv));
    InstallInterruptHandlers();
    try {
      comparison.run();
    } catch (const Interrupted&) {
      std::fputs("pty_measure: interrupted\n", stderr);
      return kStatusInterrupted;
    }
    comparison.print();
    return comparison.anyFailed() ? kStatusFailedRuns : 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "pty_measure: %s\n", error.what());
    return kStatusUsage;
  }
}
