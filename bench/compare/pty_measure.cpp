// Runs full-screen programs in pseudo-terminals, alternately, and prints for
// each terminal type a Markdown table comparing their output volume,
// latency, CPU and memory, with the minimal stream's bytes beside them.
//
//   pty_measure [--rounds N] [--idle-seconds S] [--short-runs K]
//               [--terms T1,T2,...] [--labels A,B,...]
//               [--about A,B,...] PROGRAM_A PROGRAM_B...
//
// Each round runs, for every terminal type and every program in turn (the
// first one to go changing from round to round): a long run at each size,
// 1000x300 included (first frame, an idle window, peak memory, Esc); for the
// first program a long run with the log linked to /dev/null; K short runs at
// each size (first frame, at the small size a resize to the large one,
// Ctrl+C); for the programs --about names (by label) a run at each size
// that switches to the About screen with F1 and back with a key; and at the
// small size a run that takes 20,000 keys at once, one where the pty
// answers the keyboard-protocol query and sends Esc as CSI 27 u, and, when
// strace is on PATH, one under strace counting the system calls from the
// read of Ctrl+C to exit_group. Every program gets a fresh pty and working
// directory; figures count only from runs that exited with status 0. The
// first program is the one compared.
//
// Exit status: 0 when every run ended cleanly, 1 when some run failed (its
// figures are left out and the table says so), 2 on a usage error, 130 when
// interrupted.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bench/compare/about_picture.h"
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
// Idle CPU only: where a cost per cell shows.
constexpr TermSize kHuge{1000, 300};
constexpr std::array<TermSize, 2> kSizes{kSmall, kLarge};
constexpr std::array<TermSize, 3> kIdleSizes{kSmall, kLarge, kHuge};

constexpr auto kTickPeriod = milliseconds(60);

// A burst of output is over once nothing more has come for this long; every
// program redraws every 60 ms, so an unchanged redraw must stay silent
// for more than three ticks.
constexpr auto kQuietGap = milliseconds(200);
constexpr auto kBurstCap = seconds(5);
constexpr auto kExitLimit = seconds(2);
// Generous: tracing slows a program down many times.
constexpr auto kTracedExitLimit = seconds(20);
// Lets the program act on the keyboard-protocol answers (a push comes with
// the next frame, at the latest on the next tick).
constexpr auto kProtocolSettle = milliseconds(300);

constexpr std::string_view kEsc = "\x1b";
constexpr std::string_view kProtocolEsc = "\x1b[27u";
constexpr std::string_view kCtrlC = "\x03";
// Redraws the main screen and leaves the About screen.
constexpr std::string_view kPlainKey = "x";
constexpr int kThroughputKeys = 20'000;
constexpr auto kThroughputLimit = seconds(120);
constexpr double kNsPerUs = 1000.0;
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
  kToAboutSmall,
  kToAboutLarge,
  kToMainSmall,
  kToMainLarge,
  kIdleBytesSmall,
  kIdleBytesLarge,
  kIdleBytesHuge,
  kStartSmall,
  kStartLarge,
  kF1ToAbout,
  kEscExit,
  kProtocolEscExit,
  kCtrlCExit,
  kExitCalls,
  kKeyThroughput,
  kIdleCpuSmall,
  kIdleCpuLarge,
  kIdleCpuHuge,
  kIdleCpuPerCell,
  kIdleCpuDevNull,
  kPeakRssSmall,
  kPeakRssLarge,
  kPeakRssHuge,
  kFigureCount
};

// Per size index of kIdleSizes.
constexpr std::array<FigureId, 3> kFirstFrameAt{kFirstFrameSmall, kFirstFrameLarge, kFigureCount};
constexpr std::array<FigureId, 3> kIdleBytesAt{kIdleBytesSmall, kIdleBytesLarge, kIdleBytesHuge};
constexpr std::array<FigureId, 3> kStartAt{kStartSmall, kStartLarge, kFigureCount};
constexpr std::array<FigureId, 3> kIdleCpuAt{kIdleCpuSmall, kIdleCpuLarge, kIdleCpuHuge};
constexpr std::array<FigureId, 3> kPeakRssAt{kPeakRssSmall, kPeakRssLarge, kPeakRssHuge};
constexpr std::array<FigureId, 2> kToAboutAt{kToAboutSmall, kToAboutLarge};
constexpr std::array<FigureId, 2> kToMainAt{kToMainSmall, kToMainLarge};

struct Options {
  int rounds = kDefaultRounds;
  int idle_seconds = kDefaultIdleSeconds;
  int short_runs = kDefaultShortRuns;
  std::vector<std::string> terms;
  std::vector<std::string> labels;
  std::vector<std::string> about;  // labels of the programs with an About screen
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

std::vector<std::string> splitCommas(std::string_view text, char separator = ',') {
  std::vector<std::string> parts;
  while (true) {
    const auto comma = text.find(separator);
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
  std::string f1;  // what F1 sends on it
  std::vector<Figure> figures;
  std::vector<int> unsettled;  // per subject
};

// The first executable `name` in PATH; empty if there is none.
std::filesystem::path findOnPath(std::string_view name) {
  const char* path = std::getenv("PATH");
  for (const std::string& dir : splitCommas(path != nullptr ? path : "", ':')) {
    std::filesystem::path candidate = std::filesystem::path(dir) / name;
    if (!dir.empty() && access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return {};
}

// System calls that began after the read that returned Ctrl+C, in any
// thread, up to exit_group (neither counted). An strace -f line starts with
// the thread's id; a call another one interrupted comes back as
// "<... name resumed>", which is not a new call.
std::optional<int> callsFromCtrlCToExit(const std::filesystem::path& trace) {
  std::ifstream in(trace);
  std::string line;
  bool counting = false;
  int calls = 0;
  while (std::getline(in, line)) {
    // The id is padded to a column.
    const std::size_t start = line.find_first_not_of(' ', line.find(' '));
    const std::string_view call =
        start == std::string::npos ? std::string_view() : std::string_view(line).substr(start);
    const bool resumed = call.starts_with("<...");
    if (!counting) {
      const bool read = call.starts_with("read(") || call.starts_with("<... read resumed>");
      counting = read && call.find(R"("\3")") != std::string_view::npos;
      continue;
    }
    if (call.starts_with("exit_group(")) {
      return calls;
    }
    if (!resumed && !call.starts_with("---") && !call.starts_with("+++") && !call.empty()) {
      ++calls;
    }
  }
  return std::nullopt;
}

class Comparison {
 public:
  explicit Comparison(Options options)
      : options_(std::move(options)), strace_(findOnPath("strace")) {
    for (const std::string& term : options_.terms) {
      tables_.push_back(TermFigures{term, LoadTerminal(term).f1_key, nameFigures(),
                                    std::vector<int>(subjectCount(), 0)});
      addMinimalStream(tables_.back());
    }
    for (Subject subject = 0; subject < subjectCount(); ++subject) {
      const auto& about = options_.about;
      has_about_.push_back(std::find(about.begin(), about.end(), options_.labels[subject]) !=
                           about.end());
    }
    if (strace_.empty()) {
      std::fputs("pty_measure: no strace on PATH: the system calls are not counted\n", stderr);
    }
  }

  void run() {
    for (int round = 1; round <= options_.rounds; ++round) {
      round_ = round;
      for (TermFigures& table : tables_) {
        const std::vector<Subject> order = turnOrder();
        for (std::size_t s = 0; s < kIdleSizes.size(); ++s) {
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
        for (std::size_t s = 0; s < kSizes.size(); ++s) {
          for (Subject subject : order) {
            if (has_about_[subject]) {
              switchSession(table, subject, s);
            }
          }
        }
        for (Subject subject : order) {
          throughputSession(table, subject);
          protocolEscSession(table, subject);
          if (!strace_.empty()) {
            exitCallsSession(table, subject);
          }
        }
      }
    }
    for (TermFigures& table : tables_) {
      addCostPerCell(table);
    }
  }

  void print() const {
    std::printf(
        "Medians over %d round(s), the programs alternating; idle window %d s. "
        "The minimal stream is computed from each terminal type's terminfo entry. "
        "Idle CPU per tick is the CPU over the idle window divided by the %lld ms ticks in it; "
        "for key throughput a higher figure is better.\n",
        options_.rounds, options_.idle_seconds, static_cast<long long>(kTickPeriod.count()));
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
    const std::string huge = sizeText(kHuge);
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
    define(kToAboutSmall, "Main to About screen, " + small + " (bytes)", 0);
    define(kToAboutLarge, "Main to About screen, " + large + " (bytes)", 0);
    define(kToMainSmall, "About to main screen, " + small + " (bytes)", 0);
    define(kToMainLarge, "About to main screen, " + large + " (bytes)", 0);
    define(kIdleBytesSmall, "Idle output, " + small + " (bytes/s)", 1);
    define(kIdleBytesLarge, "Idle output, " + large + " (bytes/s)", 1);
    define(kIdleBytesHuge, "Idle output, " + huge + " (bytes/s)", 1);
    define(kStartSmall, "Start to end of first frame, " + small + " (ms)", 1);
    define(kStartLarge, "Start to end of first frame, " + large + " (ms)", 1);
    define(kF1ToAbout, "F1 to end of the About frame, both sizes (ms)", 1);
    define(kEscExit, "Esc to exit, both sizes (ms)", 1);
    define(kProtocolEscExit, "Esc to exit, keyboard protocol (CSI 27 u), " + small + " (ms)", 1);
    define(kCtrlCExit, "Ctrl+C to exit, both sizes (ms)", 1);
    define(kExitCalls, "System calls from reading Ctrl+C to exit_group (strace -f)", 0);
    define(kKeyThroughput,
           "Key throughput, " + std::to_string(kThroughputKeys) + " keys at once (keys/s)", 0);
    define(kIdleCpuSmall, "Idle CPU per tick, " + small + ", log to a file (us)", 1);
    define(kIdleCpuLarge, "Idle CPU per tick, " + large + ", log to a file (us)", 1);
    define(kIdleCpuHuge, "Idle CPU per tick, " + huge + ", log to a file (us)", 1);
    define(kIdleCpuPerCell, "Idle CPU per tick per cell beyond " + small + ", at " + huge + " (ns)",
           2);
    define(kIdleCpuDevNull, "Idle CPU per tick, " + small + ", log to /dev/null (us)", 1);
    define(kPeakRssSmall, "Peak resident memory, " + small + " (KiB)", 0);
    define(kPeakRssLarge, "Peak resident memory, " + large + " (KiB)", 0);
    define(kPeakRssHuge, "Peak resident memory, " + huge + " (KiB)", 0);
    return figures;
  }

  static void addMinimalStream(TermFigures& table) {
    const TerminalStrings t = LoadTerminal(table.term);
    auto bytes = [](const std::string& stream) { return static_cast<double>(stream.size()); };
    table.figures[kFirstFrameSmall].minimal = bytes(MinimalFirstFrame(t, kSmall.cols, kSmall.rows));
    table.figures[kFirstFrameLarge].minimal = bytes(MinimalFirstFrame(t, kLarge.cols, kLarge.rows));
    table.figures[kResizeBytes].minimal = bytes(MinimalRepaint(t, kLarge.cols, kLarge.rows));
    for (std::size_t s = 0; s < kSizes.size(); ++s) {
      const TermSize size = kSizes[s];
      MinimalScreen screen(t);
      static_cast<void>(screen.firstFrame(MainScreenPicture(size.cols, size.rows)));
      table.figures[kToAboutAt[s]].minimal =
          bytes(screen.show(AboutScreenPicture(size.cols, size.rows)));
      table.figures[kToMainAt[s]].minimal =
          bytes(screen.show(MainScreenPicture(size.cols, size.rows)));
    }
    for (FigureId id : kIdleBytesAt) {
      table.figures[id].minimal = 0.0;
    }
  }

  // What each extra cell costs an idle tick: the slope between the small
  // and the huge size, from the medians.
  static void addCostPerCell(TermFigures& table) {
    const double extra_cells = static_cast<double>(kHuge.cols) * kHuge.rows -
                               static_cast<double>(kSmall.cols) * kSmall.rows;
    Figure& per_cell = table.figures[kIdleCpuPerCell];
    for (Subject subject = 0; subject < per_cell.samples.size(); ++subject) {
      const auto small = Median(table.figures[kIdleCpuSmall].samples[subject]);
      const auto huge = Median(table.figures[kIdleCpuHuge].samples[subject]);
      if (small && huge) {
        per_cell.samples[subject] = {(*huge - *small) * kNsPerUs / extra_cells};
      }
    }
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

  static ExitTiming endWith(PtyChild& child, std::string_view keys, const std::string& key_name,
                            Clock::duration limit = kExitLimit) {
    if (child.exited()) {
      throw SessionFailed{DescribeWaitStatus(child.waitStatus()) + " before " + key_name};
    }
    const auto timing = child.sendAndAwaitExit(keys, limit);
    if (!timing) {
      throw SessionFailed{"still running " +
                          std::to_string(std::chrono::duration_cast<seconds>(limit).count()) +
                          " s after " + key_name + " (killed)"};
    }
    if (!exitedCleanly(timing->wait_status)) {
      throw SessionFailed{DescribeWaitStatus(timing->wait_status) + " after " + key_name};
    }
    return *timing;
  }

  // First frame, an idle window, peak memory, then Esc.
  void idleSession(TermFigures& table, Subject subject, std::size_t size_index, LogTarget log) {
    const TermSize size = kIdleSizes[size_index];
    const bool devnull = log == LogTarget::kDevNull;
    // The huge size gives idle figures only, so the others keep their sizes.
    const bool huge = size_index == 2;
    std::vector<FigureId> produced;
    if (devnull) {
      produced = {kIdleCpuDevNull};
    } else {
      produced = {kIdleBytesAt[size_index], kIdleCpuAt[size_index], kPeakRssAt[size_index]};
      if (!huge) {
        produced.insert(produced.end(),
                        {kFirstFrameAt[size_index], kStartAt[size_index], kEscExit});
      }
    }
    const std::string what =
        sizeText(size) + (devnull ? " idle, log to /dev/null" : " idle, then Esc");
    session(table, subject, what, produced, [&](Pending& pending) {
      ChildOptions options;
      options.log = log;
      PtyChild child(options_.programs[subject], table.term, size, options);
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
      const double ticks = (idle_to - idle_from) / std::chrono::duration<double>(kTickPeriod);
      const double us_per_tick = toMs(*cpu_after - *cpu_before) * kNsPerUs / ticks;
      if (devnull) {
        pending.add(kIdleCpuDevNull, us_per_tick);
        return;
      }
      pending.add(kIdleBytesAt[size_index], idle_bytes / toSeconds(idle_to - idle_from));
      pending.add(kIdleCpuAt[size_index], us_per_tick);
      pending.add(kPeakRssAt[size_index], static_cast<double>(*peak));
      if (!huge) {
        pending.add(kFirstFrameAt[size_index], static_cast<double>(first.bytes));
        pending.add(kStartAt[size_index], toMs(first.last_byte_at - child.startedAt()));
        pending.add(kEscExit, toMs(exit.key_to_exit));
      }
    });
  }

  // A short run: the first frame, at the small size also the repaint after
  // growing to the large one, then Ctrl+C. These add start-up samples too.
  void shortSession(TermFigures& table, Subject subject, std::size_t size_index) {
    const TermSize size = kSizes[size_index];
    const bool small = size_index == 0;
    std::vector<FigureId> produced = {kFirstFrameAt[size_index], kStartAt[size_index], kCtrlCExit};
    if (small) {
      produced.push_back(kResizeBytes);
    }
    const std::string what =
        sizeText(size) + (small ? " to " + sizeText(kLarge) : std::string()) + ", then Ctrl+C";
    session(table, subject, what, produced, [&](Pending& pending) {
      PtyChild child(options_.programs[subject], table.term, size);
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
      pending.add(kFirstFrameAt[size_index], static_cast<double>(first.bytes));
      pending.add(kStartAt[size_index], toMs(first.last_byte_at - child.startedAt()));
      pending.add(kCtrlCExit, toMs(exit.key_to_exit));
      if (repaint) {
        pending.add(kResizeBytes, static_cast<double>(repaint->bytes));
      }
    });
  }

  // Output after a key, which must redraw something.
  static Burst frameAfter(PtyChild& child, std::string_view key, const std::string& key_name,
                          Clock::time_point& sent_at) {
    sent_at = child.send(key);
    const Burst burst = child.awaitBurst(kQuietGap, kBurstCap);
    if (child.exited()) {
      throw SessionFailed{DescribeWaitStatus(child.waitStatus()) + " after " + key_name};
    }
    if (burst.bytes == 0) {
      throw SessionFailed{"sent nothing after " + key_name};
    }
    return burst;
  }

  // F1 to the About screen, a key back to the main screen, then Ctrl+C.
  void switchSession(TermFigures& table, Subject subject, std::size_t size_index) {
    const TermSize size = kSizes[size_index];
    const std::vector<FigureId> produced = {kToAboutAt[size_index], kToMainAt[size_index],
                                            kF1ToAbout};
    session(table, subject, sizeText(size) + " to About and back", produced, [&](Pending& pending) {
      PtyChild child(options_.programs[subject], table.term, size);
      awaitFirstFrame(child, table, subject);
      Clock::time_point f1_sent;
      const Burst about = frameAfter(child, table.f1, "F1", f1_sent);
      Clock::time_point key_sent;
      const Burst main = frameAfter(child, kPlainKey, "a key on the About screen", key_sent);
      endWith(child, kCtrlC, "Ctrl+C");
      pending.add(kToAboutAt[size_index], static_cast<double>(about.bytes));
      pending.add(kToMainAt[size_index], static_cast<double>(main.bytes));
      pending.add(kF1ToAbout, toMs(about.last_byte_at - f1_sent));
    });
  }

  // Keys that each redraw, all written at once (as fast as the pty takes
  // them), then Ctrl+C: the keys over the time until the program has exited.
  void throughputSession(TermFigures& table, Subject subject) {
    session(table, subject, sizeText(kSmall) + ", " + std::to_string(kThroughputKeys) + " keys",
            {kKeyThroughput}, [&](Pending& pending) {
              PtyChild child(options_.programs[subject], table.term, kSmall);
              awaitFirstFrame(child, table, subject);
              std::string keys;
              for (int i = 0; i < kThroughputKeys; ++i) {
                keys += kPlainKey;
              }
              keys += kCtrlC;
              const ExitTiming exit = endWith(child, keys, "the keys", kThroughputLimit);
              pending.add(kKeyThroughput, kThroughputKeys / toSeconds(exit.key_to_exit));
            });
  }

  // The pty answers the keyboard-protocol query as such a terminal does;
  // then Esc comes as CSI 27 u, which needs no wait to tell it from a key
  // sequence. A program that does not know the form is not ended by it.
  void protocolEscSession(TermFigures& table, Subject subject) {
    session(table, subject, sizeText(kSmall) + ", keyboard protocol, then Esc", {kProtocolEscExit},
            [&](Pending& pending) {
              ChildOptions options;
              options.answers_keyboard_query = true;
              PtyChild child(options_.programs[subject], table.term, kSmall, options);
              awaitFirstFrame(child, table, subject);
              child.drainUntil(Clock::now() + kProtocolSettle);
              const ExitTiming exit = endWith(child, kProtocolEsc, "Esc as CSI 27 u");
              pending.add(kProtocolEscExit, toMs(exit.key_to_exit));
            });
  }

  void exitCallsSession(TermFigures& table, Subject subject) {
    session(table, subject, sizeText(kSmall) + " under strace, then Ctrl+C", {kExitCalls},
            [&](Pending& pending) {
              ChildOptions options;
              options.strace = strace_;
              PtyChild child(options_.programs[subject], table.term, kSmall, options);
              awaitFirstFrame(child, table, subject);
              endWith(child, kCtrlC, "Ctrl+C", kTracedExitLimit);
              const auto calls = callsFromCtrlCToExit(child.tracePath());
              if (!calls) {
                throw SessionFailed{"no read of Ctrl+C followed by exit_group in the trace"};
              }
              pending.add(kExitCalls, *calls);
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
        "\nLog writes: %s's idle CPU per tick at %s is %.1f us with vornsim_log a file and "
        "%.1f us with it linked to /dev/null; the difference, %.1f us (%.0f%%), is what writing "
        "the file costs beyond the open/write/close calls themselves.\n",
        options_.labels[kCompared].c_str(), sizeText(kSmall).c_str(), *with_file, *with_null,
        *with_file - *with_null, share);
  }

  Options options_;
  std::filesystem::path strace_;
  std::vector<bool> has_about_;  // per subject
  std::vector<TermFigures> tables_;
  int failures_ = 0;
  int round_ = 0;
};

[[noreturn]] void usage(const char* message) {
  std::fprintf(stderr,
               "pty_measure: %s\n"
               "usage: pty_measure [--rounds N] [--idle-seconds S] [--short-runs K]\n"
               "                   [--terms T1,T2,...] [--labels A,B,...] [--about A,B,...]\n"
               "                   PROGRAM_A PROGRAM_B...\n",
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
    } else if (arg == "--about" && has_value) {
      options.about = splitCommas(argv[++i]);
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
