#include "tests/support/tmux_session.h"

#include <sys/un.h>

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/pane_capture.h"
#include "tests/support/trailing_space.h"
#include "tests/support/utf8_locale.h"

namespace testsupport {
namespace {

constexpr const char* kSessionName = "main";
constexpr const char* kTarget = "main";

// Time for the server to leave after kill-server before it is killed.
constexpr std::chrono::milliseconds kServerExitTimeout{2000};

// A test run from inside tmux must still talk to its own server only. The
// server and its clients get a UTF-8 locale, so that neither takes the
// pane's output for 8-bit text whatever locale runs the suite.
EnvChanges outsideTmux() {
  EnvChanges env = utf8Locale();
  env.emplace_back("TMUX", std::nullopt);
  env.emplace_back("TMUX_PANE", std::nullopt);
  return env;
}

std::optional<int> parseInt(std::string_view text) {
  const std::string_view s = withoutTrailingSpace(text);
  int v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc{} || end != s.data() + s.size() || s.empty()) {
    return std::nullopt;
  }
  return v;
}

// tmux reads a word that ends in ';' as the end of a command, and "\\;" at
// the end as a literal ';'.
std::string escapedForTmux(std::string arg) {
  if (!arg.empty() && arg.back() == ';') {
    arg.insert(arg.size() - 1, "\\");
  }
  return arg;
}

}  // namespace

bool waitUntil(const std::function<bool()>& cond, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!cond()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    std::this_thread::sleep_for(kPollInterval);
  }
  return true;
}

TmuxSession::TmuxSession(const std::vector<std::string>& argv, const SessionOptions& options)
    : dir_("vornsim-tmux"), socket_((dir_.path() / "socket").string()) {
  if (socket_.size() >= sizeof(sockaddr_un::sun_path)) {
    start_error_ = "the socket path is too long for a unix socket: " + socket_;
    return;
  }
  // -D keeps the server in the foreground, a child of this process.
  server_ = std::make_unique<BackgroundProcess>(
      std::vector<std::string>{"tmux", "-D", "-S", socket_, "-f", "/dev/null"},
      ProcessOptions{.env = outsideTmux()});
  if (!waitForServer()) {
    start_error_ = "the tmux server did not start listening on " + socket_;
    return;
  }

  // env(1) in front keeps at least two words, so tmux runs the command
  // itself instead of handing one string to a shell.
  const EnvChanges env = withUtf8Locale(options.env);
  std::vector<std::string> command{"env"};
  for (const auto& [name, value] : env) {
    if (!value) {
      command.emplace_back("-u");
      command.emplace_back(name);
    }
  }
  command.emplace_back("--");
  for (const auto& [name, value] : env) {
    if (value) {
      command.push_back(name + "=" + *value);
    }
  }
  for (const std::string& arg : argv) {
    command.push_back(escapedForTmux(arg));
  }

  // Options go in before the session so that even a command that ends at
  // once leaves its pane (and exit status) behind.
  std::vector<std::string> args{"start-server",
                                ";",
                                "set",
                                "-g",
                                "remain-on-exit",
                                "on",
                                ";",
                                "set",
                                "-g",
                                "status",
                                "off",
                                ";",
                                "set",
                                "-g",
                                "default-terminal",
                                options.term,
                                ";",
                                "new-session",
                                "-d",
                                "-s",
                                kSessionName,
                                "-x",
                                std::to_string(options.width),
                                "-y",
                                std::to_string(options.height),
                                "--"};
  args.insert(args.end(), command.begin(), command.end());
  const ProcessResult r = tmux(std::move(args));
  if (r.status != 0) {
    start_error_ = "tmux did not start (status " + std::to_string(r.status) + "): " + r.err;
  }
}

TmuxSession::~TmuxSession() {
  if (server_) {
    tmux({"kill-server"});
    server_->waitOrKill(kServerExitTimeout);
  }
}

bool TmuxSession::waitForServer() const {
  return waitUntil([&] { return !server_->running() || tmux({"start-server"}).status == 0; }) &&
         server_->running();
}

ProcessResult TmuxSession::tmux(std::vector<std::string> args) const {
  // -N: a command never starts a server of its own (a daemon that would
  // outlive the test) when this one is not listening.
  std::vector<std::string> argv{"tmux", "-N", "-u", "-S", socket_, "-f", "/dev/null"};
  argv.insert(argv.end(), args.begin(), args.end());
  return runProcess(argv, ProcessOptions{.env = outsideTmux()});
}

std::string TmuxSession::format(const std::string& fmt) const {
  std::string out = tmux({"display-message", "-p", "-t", kTarget, fmt}).out;
  if (!out.empty() && out.back() == '\n') {
    out.pop_back();
  }
  return out;
}

int TmuxSession::formatNumber(const std::string& fmt) const {
  return parseInt(format(fmt)).value_or(-1);
}

void TmuxSession::sendKeys(const std::vector<std::string>& keys) const {
  std::vector<std::string> args{"send-keys", "-t", kTarget};
  args.insert(args.end(), keys.begin(), keys.end());
  tmux(std::move(args));
}

void TmuxSession::sendText(const std::string& text) const {
  tmux({"send-keys", "-t", kTarget, "-l", "--", text});
}

void TmuxSession::resize(int width, int height) const {
  tmux({"resize-window", "-t", kTarget, "-x", std::to_string(width), "-y", std::to_string(height)});
}

void TmuxSession::killPane() const {
  tmux({"kill-pane", "-t", kTarget});
}

std::string TmuxSession::captureText() const {
  return tmux({"capture-pane", "-p", "-t", kTarget}).out;
}

term::CellBuffer TmuxSession::capture() const {
  // Read the size first: a resize in between shows up as a short capture,
  // which the parser pads with blank cells.
  const int w = paneWidth();
  const int h = paneHeight();
  const std::string captured = tmux({"capture-pane", "-p", "-e", "-N", "-t", kTarget}).out;
  return parsePaneCapture(captured, w < 0 ? 0 : w, h < 0 ? 0 : h);
}

int TmuxSession::paneWidth() const {
  return formatNumber("#{pane_width}");
}
int TmuxSession::paneHeight() const {
  return formatNumber("#{pane_height}");
}
int TmuxSession::panePid() const {
  return formatNumber("#{pane_pid}");
}
std::string TmuxSession::paneTty() const {
  return format("#{pane_tty}");
}
// tmux marks a pane dead when its terminal closes, which may be a moment
// before it has the exit status; dead here means both are known.
bool TmuxSession::paneDead() const {
  return format("#{pane_dead}:#{pane_dead_status}#{pane_dead_signal}").size() > 2;
}

std::optional<int> TmuxSession::deadStatus() const {
  if (format("#{pane_dead}") != "1") {
    return std::nullopt;
  }
  return parseInt(format("#{pane_dead_status}"));
}

bool TmuxSession::waitForText(std::string_view needle, std::chrono::milliseconds timeout) const {
  return waitUntil([&] { return captureText().find(needle) != std::string::npos; }, timeout);
}

bool TmuxSession::waitForDead(std::chrono::milliseconds timeout) const {
  return waitUntil([&] { return paneDead(); }, timeout);
}

std::vector<std::string> inForegroundGroup(const std::vector<std::string>& argv) {
  // SIGTTOU is ignored only for the hand-over, while the group is still in
  // the background.
  static constexpr const char* kLauncher =
      "POSIX::setpgid(0, 0) or die \"setpgid: $!\\n\"; "
      "$SIG{TTOU} = 'IGNORE'; "
      "POSIX::tcsetpgrp(0, POSIX::getpgrp()) or die \"tcsetpgrp: $!\\n\"; "
      "$SIG{TTOU} = 'DEFAULT'; "
      "exec { $ARGV[0] } @ARGV; die \"exec: $!\\n\";";
  std::vector<std::string> out{"perl", "-MPOSIX", "-e", kLauncher};
  out.insert(out.end(), argv.begin(), argv.end());
  return out;
}

SttyRecord::SttyRecord() : dir_("vornsim-stty") {}

std::vector<std::string> SttyRecord::wrap(const std::vector<std::string>& argv) const {
  // Every path and word travels as a positional parameter, so nothing needs
  // quoting. The inner shell records its pid and becomes the command, which
  // keeps that pid. Each file is written aside and renamed, so it appears
  // whole. No core files from the crash-signal cases. The pane stays alive
  // afterwards, because tmux resets a dead pane's modes.
  static constexpr const char* kScript =
      "d=$1; shift; ulimit -c 0; "
      "stty -g >\"$d/before.tmp\"; mv \"$d/before.tmp\" \"$d/before\"; "
      "sh -c 'echo $$ >\"$0/pid.tmp\"; mv \"$0/pid.tmp\" \"$0/pid\"; exec \"$@\"' \"$d\" \"$@\"; "
      "s=$?; "
      "stty -g >\"$d/after.tmp\"; mv \"$d/after.tmp\" \"$d/after\"; "
      "echo $s >\"$d/status.tmp\"; mv \"$d/status.tmp\" \"$d/status\"; "
      "exec sleep 86400";
  std::vector<std::string> out{"sh", "-c", kScript, "sh", dir_.path().string()};
  out.insert(out.end(), argv.begin(), argv.end());
  return out;
}

std::optional<std::string> SttyRecord::read(const char* name) const {
  std::ifstream in(dir_.path() / name);
  if (!in) {
    return std::nullopt;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  return std::string(withoutTrailingSpace(ss.str()));
}

std::optional<std::string> SttyRecord::before() const {
  return read("before");
}
std::optional<std::string> SttyRecord::after() const {
  return read("after");
}

std::optional<int> SttyRecord::pid() const {
  const auto s = read("pid");
  return s ? parseInt(*s) : std::nullopt;
}

std::optional<int> SttyRecord::status() const {
  const auto s = read("status");
  return s ? parseInt(*s) : std::nullopt;
}

bool SttyRecord::waitForStatus(std::chrono::milliseconds timeout) const {
  return waitUntil([&] { return status().has_value(); }, timeout);
}

bool SttyRecord::waitForPid(std::chrono::milliseconds timeout) const {
  return waitUntil([&] { return pid().has_value(); }, timeout);
}

}  // namespace testsupport
