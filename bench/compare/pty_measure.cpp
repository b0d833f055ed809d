// Runs two full-screen programs in pseudo-terminals, alternately, and prints
// a Markdown table comparing their output volume, latency, CPU and memory.
//
//   pty_measure [--rounds N] [--idle-seconds S] [--short-runs K]
//               [--labels A,B] PROGRAM_A PROGRAM_B
//
// Each round runs, for A then B: a long run at each size (first frame, an
// idle window, peak memory, Esc), a long run with the log linked to
// /dev/null, and K short runs at each size (first frame, at the small size
// a resize to the large one, Ctrl+C). Every program gets a fresh pty and
// working directory; figures count only from runs that exited with status 0.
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

#include "bench/compare/proc_stats.h"
#include "bench/compare/pty_child.h"
#include "bench/compare/report.h"

namespace ptymeasure {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr TermSize kSmall{80, 24};
constexpr TermSize kLarge{200, 60};
constexpr std::array<TermSize, 2> kSizes{kSmall, kLarge};

// A burst of output is over once nothing more has come for this long; both
// programs redraw every 60 ms, so an unchanged redraw must stay silent
// for more than three ticks.
constexpr auto kQuietGap = milliseconds(200);
constexpr auto kBurstCap = seconds(5);
constexpr auto kExitLimit = seconds(2);

constexpr unsigned char kEsc = 0x1b;
constexpr unsigned char kCtrlC = 0x03;

constexpr int kDefaultRounds = 3;
constexpr int kDefaultIdleSeconds = 10;
constexpr int kDefaultShortRuns = 3;

constexpr int kStatusFailedRuns = 1;
constexpr int kStatusUsage = 2;
constexpr int kStatusInterrupted = 130;

constexpr double kPercent = 100.0;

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
  std::array<std::string, kSubjectCount> labels{"vornsim", "ncurses"};
  std::array<std::filesystem::path, kSubjectCount> programs;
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

// A session's figures, kept back until the program has exited cleanly.
struct Pending {
  std::vector<std::pair<FigureId, double>> samples;
  void add(FigureId id, double value) { samples.emplace_back(id, value); }
};

// Why a session produced no figures.
struct SessionFailed {
  std::string reason;
};

class Comparison {
 public:
  explicit Comparison(Options options) : options_(std::move(options)) { nameFigures(); }

  void run() {
    for (int round = 1; round <= options_.rounds; ++round) {
      round_ = round;
      for (std::size_t s = 0; s < kSizes.size(); ++s) {
        for (Subject subject : {kSubjectA, kSubjectB}) {
          idleSession(subject, s, LogTarget::kRealFile);
        }
      }
      for (Subject subject : {kSubjectA, kSubjectB}) {
        idleSession(subject, 0, LogTarget::kDevNull);
      }
      for (int repeat = 0; repeat < options_.short_runs; ++repeat) {
        for (std::size_t s = 0; s < kSizes.size(); ++s) {
          for (Subject subject : {kSubjectA, kSubjectB}) {
            shortSession(subject, s);
          }
        }
      }
    }
  }

  void print() const {
    std::printf("Medians over %d round(s), the programs alternating; idle window %d s.\n\n",
                options_.rounds, options_.idle_seconds);
    std::fputs(MarkdownTable(figures_, options_.labels).c_str(), stdout);
    printLogShare();
    for (Subject subject : {kSubjectA, kSubjectB}) {
      if (unsettled_[subject] > 0) {
        std::printf(
            "\nNote: %s's first frame never went quiet for %lld ms in %d runs; "
            "its first-frame figures then stop at the %lld s cap.\n",
            options_.labels[subject].c_str(), static_cast<long long>(kQuietGap.count()),
            unsettled_[subject], static_cast<long long>(kBurstCap.count()));
      }
    }
  }

  bool anyFailed() const { return failures_ > 0; }

 private:
  void nameFigures() {
    const std::string small = sizeText(kSmall);
    const std::string large = sizeText(kLarge);
    const std::string idle = std::to_string(options_.idle_seconds) + " s";
    auto define = [this](FigureId id, std::string name, int decimals) {
      figures_[id].name = std::move(name);
      figures_[id].decimals = decimals;
    };
    figures_.resize(kFigureCount);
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
  }

  // Starts the program and waits for its first frame; throws SessionFailed.
  Burst awaitFirstFrame(PtyChild& child, Subject subject) {
    const Burst first = child.awaitFirstBurst(kQuietGap, kBurstCap);
    if (child.exited()) {
      throw SessionFailed{DescribeWaitStatus(child.waitStatus()) + " during its first frame"};
    }
    if (first.bytes == 0) {
      throw SessionFailed{"sent nothing within " + std::to_string(kBurstCap.count()) + " s"};
    }
    if (!first.settled) {
      ++unsettled_[subject];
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
  void idleSession(Subject subject, std::size_t size_index, LogTarget log) {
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
    session(subject, what, produced, [&](Pending& pending) {
      PtyChild child(options_.programs[subject], size, log);
      const Burst first = awaitFirstFrame(child, subject);

      const auto bytes_before = child.bytesSoFar();
      const auto cpu_before = CpuTime(child.pid());
      const auto idle_from = Clock::now();
      child.drainUntil(idle_from + seconds(options_.idle_seconds));
      const auto idle_to = Clock::now();
      if (child.exited()) {
        throw SessionFailed{DescribeWaitStatus(child.waitStatus()) + " while idle"};
      }
      const auto cpu_after = CpuTime(child.pid());
      const auto peak = PeakResidentKib(child.pid());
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
  void shortSession(Subject subject, std::size_t size_index) {
    const TermSize size = kSizes[size_index];
    const bool small = size_index == 0;
    std::vector<FigureId> produced = {small ? kFirstFrameSmall : kFirstFrameLarge,
                                      small ? kStartSmall : kStartLarge, kCtrlCExit};
    if (small) {
      produced.push_back(kResizeBytes);
    }
    const std::string what =
        sizeText(size) + (small ? " to " + sizeText(kLarge) : std::string()) + ", then Ctrl+C";
    session(subject, what, produced, [&](Pending& pending) {
      PtyChild child(options_.programs[subject], size, LogTarget::kRealFile);
      const Burst first = awaitFirstFrame(child, subject);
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
  void session(Subject subject, const std::string& what, const std::vector<FigureId>& produced,
               Body body) {
    std::fprintf(stderr, "round %d: %s, %s\n", round_, options_.labels[subject].c_str(),
                 what.c_str());
    Pending pending;
    try {
      body(pending);
    } catch (const SessionFailed& failed) {
      recordFailure(subject, what, failed.reason, produced);
      return;
    } catch (const std::exception& error) {
      recordFailure(subject, what, error.what(), produced);
      return;
    }
    for (const auto& [id, value] : pending.samples) {
      figures_[id].samples[subject].push_back(value);
    }
  }

  void recordFailure(Subject subject, const std::string& what, const std::string& reason,
                     const std::vector<FigureId>& produced) {
    ++failures_;
    std::fprintf(stderr, "pty_measure: round %d, %s, %s: %s\n", round_,
                 options_.labels[subject].c_str(), what.c_str(), reason.c_str());
    for (FigureId id : produced) {
      ++figures_[id].failed_runs[subject];
    }
  }

  // The cost of the log the first program writes on every redraw: the same
  // idle window with the log file against the log linked to /dev/null.
  void printLogShare() const {
    const auto with_file = Median(figures_[kIdleCpuSmall].samples[kSubjectA]);
    const auto with_null = Median(figures_[kIdleCpuDevNull].samples[kSubjectA]);
    if (!with_file || !with_null || *with_file <= 0.0) {
      return;
    }
    const double share = (*with_file - *with_null) / *with_file * kPercent;
    std::printf(
        "\nLog writes: %s's idle CPU at %s is %.1f ms with vornsim_log a file and %.1f ms with "
        "it linked to /dev/null; the difference, %.1f ms (%.0f%%), is what writing the file "
        "costs beyond the open/write/close calls themselves.\n",
        options_.labels[kSubjectA].c_str(), sizeText(kSmall).c_str(), *with_file, *with_null,
        *with_file - *with_null, share);
  }

  Options options_;
  std::vector<Figure> figures_;
  std::array<int, kSubjectCount> unsettled_{};
  int failures_ = 0;
  int round_ = 0;
};

[[noreturn]] void usage(const char* message) {
  std::fprintf(stderr,
               "pty_measure: %s\n"
               "usage: pty_measure [--rounds N] [--idle-seconds S] [--short-runs K]\n"
               "                   [--labels A,B] PROGRAM_A PROGRAM_B\n",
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
  std::vector<std::string_view> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--rounds" && has_value) {
      options.rounds = positiveInt(argv[++i]);
    } else if (arg == "--idle-seconds" && has_value) {
      options.idle_seconds = positiveInt(argv[++i]);
    } else if (arg == "--short-runs" && has_value) {
      options.short_runs = positiveInt(argv[++i]);
    } else if (arg == "--labels" && has_value) {
      const std::string_view labels = argv[++i];
      const auto comma = labels.find(',');
      if (comma == std::string_view::npos || comma == 0 || comma + 1 == labels.size()) {
        usage("--labels takes two names separated by a comma");
      }
      options.labels = {std::string(labels.substr(0, comma)),
                        std::string(labels.substr(comma + 1))};
    } else if (arg.starts_with("--")) {
      usage(("unknown option or missing value: " + std::string(arg)).c_str());
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.size() != kSubjectCount) {
    usage("expected two programs");
  }
  options.programs = {executable(positional[0]), executable(positional[1])};
  return options;
}

}  // namespace
}  // namespace ptymeasure

int main(int argc, char** argv) {
  using namespace ptymeasure;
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
}
